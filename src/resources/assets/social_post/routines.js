// The posting routines shipped with the app: each works one platform's own web pages in the
// posting browser, one short step per call. Nothing stays in the browser between steps but the
// tab; what a step learnt travels on in `s`. A signed download with a higher version takes the
// place of these.
//
// The browser handle a step gets (the same from either posting browser):
//   browser.newPage(url), browser.page(id), browser.pages.list(), browser.cdp(method, params)
//   page.id, page.navigate(url), page.url(), page.find(sel), page.waitFor(sel, {timeout}),
//   page.waitForText(text or RegExp, {timeout}), page.click(sel), page.type(sel, text, {clear}),
//   page.setFiles(sel, paths), page.text(sel), page.attr(sel, name), page.evaluate(fn, arg),
//   page.close()
// A selector is CSS (open shadow roots are searched too), "text=Label" or "text*=part", or a list
// of these tried in order.
const ROUTINES_VERSION = 2;

// Where each platform's pages are.
const SITE = {
  x: 'https://x.com',
  instagram: 'https://www.instagram.com',
  studio: 'https://studio.youtube.com',
  youtube: 'https://www.youtube.com',
  linkedin: 'https://www.linkedin.com',
  reddit: 'https://www.reddit.com',
  business: 'https://business.facebook.com',
  facebook: 'https://www.facebook.com',
};

const LABEL = {
  x: 'X', instagram: 'Instagram', youtube: 'YouTube', linkedin: 'LinkedIn', reddit: 'Reddit', facebook: 'Facebook',
};

// A step's waits together stay inside the 30 s a step may take.
const WAIT = 10000;
const SHORT = 4000;

// ---- answers

function failed(label, what) {
  return { ok: false, error: `${label}: ${what}` };
}

// The wording the app recognises as a signed-out account.
function signedOut(label) {
  return {
    ok: false,
    needsUser: true,
    error: `${label} is not signed in in this browser (signed out). Sign in there once, then try again.`,
  };
}

// The page is still coming: the step is run again, and gives up after its repeats.
function loading(label, what, s) {
  return { ok: false, retry: true, error: `${label}: ${what} did not appear in time (the page may still be loading)`, s };
}

// ---- page helpers

// The step's tab: the one the run works in (S.pageId), else a new one. With a url the tab is
// sent there.
async function tab(browser, S, url) {
  if (S.pageId !== undefined && S.pageId !== null) {
    const page = await browser.page(S.pageId);
    if (url) await page.navigate(url);
    return page;
  }
  return browser.newPage(url || 'about:blank');
}

// Whether the page is a sign-in wall: its address (the part after the site's) or a sign-in
// form says so.
async function atWall(page, site, paths, forms) {
  const url = String(await page.url());
  let path = url;
  if (url.startsWith(site)) path = url.slice(site.length);
  else try { path = new URL(url).pathname + new URL(url).search; } catch (e) { /* keep the whole address */ }
  if (paths.some((re) => re.test(path)) || /accounts\.google\.com|\/signin\b/.test(url)) return true;
  return forms.length > 0 && (await page.find(forms)) !== null;
}

// Waits for one of the selectors; null when it did not come in time.
async function waitOrNull(page, selectors, timeout = WAIT, options = {}) {
  try {
    return await page.waitFor(selectors, { timeout, ...options });
  } catch (e) {
    if (/exceeded/.test(String(e.message))) return null;
    throw e;
  }
}

// Waits until a control is there and not disabled.
async function enabled(page, selectors, timeout = WAIT) {
  const limit = Date.now() + timeout;
  for (;;) {
    const ready = await page.evaluate((sels) => {
      const all = [];
      const walk = (root, css) => {
        all.push(...root.querySelectorAll(css));
        for (const el of root.querySelectorAll('*')) if (el.shadowRoot) walk(el.shadowRoot, css);
      };
      for (const css of sels) if (!css.startsWith('text')) walk(document, css);
      return all.some((el) => !el.disabled && el.getAttribute('aria-disabled') !== 'true' && el.getClientRects().length > 0);
    }, selectors);
    if (ready) return true;
    if (Date.now() > limit) return false;
    await sleepFor(250);
  }
}

function sleepFor(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function absolute(page, href, origin) {
  if (!href) return '';
  try { return new URL(href, origin).href; } catch (e) { return ''; }
}

// The words of a caption as posts show them: links and punctuation aside, blanks made one.
function plain(text) {
  return String(text || '').toLowerCase().replace(/https?:\/\/\S+/g, ' ').replace(/[^\p{L}\p{N}#@]+/gu, ' ').trim();
}

// Whether a post's words are this caption's: the caption's first words appear in it.
function sameCaption(caption, seen) {
  const want = plain(caption).slice(0, 60).trim();
  if (want.length < 4) return false;
  return plain(seen).includes(want);
}

function media(A) {
  return Array.isArray(A.media) ? A.media.map(String).filter(Boolean) : [];
}

function handle(account) {
  return String(account || '').trim().replace(/^[@/]+/, '').replace(/^u\//, '');
}

// ---- the steps every feed post shares

// Opens the compose page and waits for its compose box (or a control that opens it).
function openStep(o) {
  return async (browser, A, S) => {
    const page = await tab(browser, S, await o.start(A));
    const s = { ...S, pageId: page.id };
    if (await atWall(page, o.site, o.wall, o.wallForms || [])) return { ...signedOut(o.label), s };
    if (o.opener) {
      const shown = await page.find(o.opened || o.box);
      if (!shown) {
        const opener = await waitOrNull(page, o.opener);
        if (!opener) {
          if (await atWall(page, o.site, o.wall, o.wallForms || [])) return { ...signedOut(o.label), s };
          return loading(o.label, 'the button that starts a post', s);
        }
        await page.click(opener);
      }
    }
    if (!(await waitOrNull(page, o.opened || o.box, o.opener ? SHORT : WAIT))) {
      if (await atWall(page, o.site, o.wall, o.wallForms || [])) return { ...signedOut(o.label), s };
      return loading(o.label, 'the compose box', s);
    }
    return { ok: true, s };
  };
}

// Gives the post's media to the compose page's file input and waits for them to be taken.
function mediaStep(o) {
  return async (browser, A, S) => {
    const files = media(A);
    if (!files.length) {
      if (o.needsMedia) return failed(o.label, o.needsMedia);
      return { ok: true, s: S };
    }
    const page = await tab(browser, S);
    if (o.mediaOpener && !(await page.find(o.fileInput, { any: true }))) {
      const opener = await waitOrNull(page, o.mediaOpener, SHORT);
      if (opener) await page.click(opener);
    }
    if (!(await waitOrNull(page, o.fileInput, WAIT, { any: true }))) return loading(o.label, 'the file input for the media', S);
    await page.setFiles(o.fileInput, files);
    if (o.mediaTaken && !(await waitOrNull(page, o.mediaTaken, WAIT))) {
      return failed(o.label, 'the media did not show in the post after it was given (looked for ' +
        [].concat(o.mediaTaken).join(' or ') + ')');
    }
    return { ok: true, s: { ...S, mediaGiven: files.length } };
  };
}

// Types the caption into the compose box and checks that it is there.
function captionStep(o) {
  return async (browser, A, S) => {
    const caption = String(A.caption || '');
    const page = await tab(browser, S);
    if (!caption) return { ok: true, s: S };
    const box = await waitOrNull(page, o.box, SHORT);
    if (!box) return loading(o.label, 'the compose box', S);
    await page.type(box, caption);
    const shown = (await page.text(box)) || (await page.evaluate(() => document.activeElement && document.activeElement.value));
    if (!sameCaption(caption, shown)) return failed(o.label, 'the caption did not show in the compose box after typing');
    return { ok: true, s: S };
  };
}

// Waits for the post button to be usable (an upload may still be running).
function readyStep(o) {
  return async (browser, A, S) => {
    const page = await tab(browser, S);
    if (!(await waitOrNull(page, o.postButton, SHORT))) return loading(o.label, 'the post button', S);
    if (o.enabledButton && !(await enabled(page, o.enabledButton))) {
      return loading(o.label, 'a usable post button (the media may still be uploading)', S);
    }
    return { ok: true, s: S };
  };
}

// Presses the post button; a dry run stops just before it.
function submitStep(o) {
  return async (browser, A, S) => {
    const page = await tab(browser, S);
    if (A.dryRun) return { ok: true, done: true, result: { dryRun: true, url: '' } };
    const button = await waitOrNull(page, o.postButton, SHORT);
    if (!button) return failed(o.label, 'the post button went away before it could be pressed');
    const before = String(await page.url());
    await page.click(button);
    return { ok: true, s: { ...S, submittedFrom: before, submittedAt: Date.now() } };
  };
}

// After the press: the address of the live post, from the page's own confirmation.
function confirmStep(o) {
  return async (browser, A, S) => {
    const page = await tab(browser, S);
    const found = await o.live(page, A, S);
    if (found === null || found === undefined) {
      return { ok: false, retry: true, s: S,
        error: `${o.label}: the post's address did not show after posting (it may still be going up)` };
    }
    const result = { url: found };
    if (o.after && found) Object.assign(result, await o.after(page, A, found));
    return { ok: true, done: true, result };
  };
}

function feed(o) {
  const steps = [['open', openStep(o)], ['media', mediaStep(o)]];
  if (o.extra) steps.push(...o.extra);
  steps.push(['caption', captionStep(o)], ['ready', readyStep(o)], ['submit', submitStep(o)], ['confirm', confirmStep(o)]);
  return { steps };
}

// ---- X

const X = {
  site: SITE.x,
  label: 'X',
  start: async () => SITE.x + '/compose/post',
  wall: [/^\/i\/flow\/login/, /^\/login/, /^\/i\/flow\/signup/],
  wallForms: ['input[autocomplete="username"]'],
  box: ['[data-testid="tweetTextarea_0"]', 'div[role="textbox"][contenteditable="true"]'],
  fileInput: ['input[data-testid="fileInput"]', 'input[type="file"]'],
  mediaTaken: ['[data-testid="attachments"]', '[data-testid="mediaPreview"]', 'div[aria-label="Media"]'],
  postButton: ['[data-testid="tweetButton"]', '[data-testid="tweetButtonInline"]', 'text=Post'],
  enabledButton: ['[data-testid="tweetButton"]', '[data-testid="tweetButtonInline"]'],
  async live(page, A, S) {
    const toast = ['[data-testid="toast"] a[href*="/status/"]', 'div[role="alert"] a[href*="/status/"]'];
    if (await waitOrNull(page, toast, SHORT, { any: true })) return absolute(page, await page.attr(toast, 'href'), SITE.x);
    const here = String(await page.url());
    if (/\/status\/\d+/.test(here) && here !== S.submittedFrom) return here.split('?')[0];
    // The toast is gone: the newest post of the account with these words.
    const who = handle(A.account);
    if (!who || !A.caption) return null;
    await page.navigate(SITE.x + '/' + encodeURIComponent(who));
    return xFind(page, A.caption, Date.now() - 10 * 60 * 1000);
  },
};

async function xFind(page, caption, since) {
  if (!(await waitOrNull(page, ['article[data-testid="tweet"]', 'text*=hasn’t posted', "text*=hasn't posted"]))) return undefined;
  const posts = await page.evaluate(() => [...document.querySelectorAll('article[data-testid="tweet"]')].map((a) => {
    const time = a.querySelector('time');
    const link = time && time.closest('a');
    const words = a.querySelector('[data-testid="tweetText"]');
    return { href: link ? link.href : '', at: time ? Date.parse(time.getAttribute('datetime')) : 0,
      text: words ? words.innerText : '' };
  }));
  const hit = posts.find((p) => p.href && p.at >= since - 120000 && sameCaption(caption, p.text));
  return hit ? hit.href.split('?')[0] : null;
}

// ---- Instagram

const IG_COVER = ['div[role="dialog"] input[type="file"][accept*="image"]:not([accept*="video"])'];
const INSTAGRAM = {
  site: SITE.instagram,
  label: 'Instagram',
  start: async () => SITE.instagram + '/',
  wall: [/^\/accounts\/login/, /^\/challenge/],
  wallForms: ['input[name="username"]'],
  opener: ['svg[aria-label="New post"]', '[aria-label="New post"]', 'text=Create'],
  opened: ['text=Select from computer', 'text*=Drag photos and videos', 'div[role="dialog"]'],
  box: ['div[aria-label="Write a caption..."]', 'div[role="dialog"] div[role="textbox"][contenteditable="true"]'],
  needsMedia: 'a post needs a picture or a video',
  fileInput: ['div[role="dialog"] input[type="file"]', 'input[type="file"][accept*="image"]', 'input[type="file"]'],
  mediaTaken: ['text=Next', 'text=Crop'],
  extra: [['next', async (browser, A, S) => {
    // Crop, then edit, then the caption.
    const page = await tab(browser, S);
    for (let i = 0; i < 3; i++) {
      if (await page.find(['div[aria-label="Write a caption..."]', 'div[role="dialog"] div[role="textbox"][contenteditable="true"]'])) {
        return { ok: true, s: S };
      }
      // A reel's edit page takes its cover as a picture of its own (the media input takes videos too).
      if (A.cover && !S.coverGiven && (await page.find(IG_COVER, { any: true }))) {
        await page.setFiles(IG_COVER, [String(A.cover)]);
        S = { ...S, coverGiven: true };
      }
      const next = await waitOrNull(page, ['text=Next'], SHORT);
      if (!next) break;
      await page.click(next);
      await sleepFor(800);
    }
    return loading('Instagram', 'the caption box after "Next"', S);
  }]],
  postButton: ['text=Share'],
  async live(page, A) {
    try {
      await page.waitForText(/(post|reel) (has been |was )?shared/i, { timeout: SHORT });
    } catch (e) {
      return null;
    }
    const who = handle(A.account);
    if (!who) return '';
    await page.navigate(SITE.instagram + '/' + encodeURIComponent(who) + '/');
    const link = await waitOrNull(page, ['a[href*="/p/"]', 'a[href*="/reel/"]']);
    if (!link) return '';
    return absolute(page, await page.attr(['a[href*="/p/"]', 'a[href*="/reel/"]'], 'href'), SITE.instagram);
  },
};

// ---- YouTube (YouTube Studio)

const YT_TITLE = ['#title-textarea #textbox', 'ytcp-social-suggestions-textbox#title-textarea div[contenteditable="true"]',
  'div[contenteditable="true"][aria-label*="title" i]'];
const YT_DESCRIPTION = ['#description-textarea #textbox', 'div[contenteditable="true"][aria-label*="about your video" i]'];
// The thumbnail picker of the details page; accounts that may not set one have none.
const YT_THUMBNAIL = ['ytcp-thumbnails-compact-editor-uploader input[type="file"]', 'input#file-loader[type="file"]',
  'input[type="file"][accept*="image"]'];
const YOUTUBE = {
  site: SITE.studio,
  label: 'YouTube',
  start: async () => SITE.studio + '/',
  wall: [/^\/signin/, /ServiceLogin/],
  wallForms: ['input[type="email"][name="identifier"]'],
  opener: ['#create-icon', 'ytcp-button#create-icon', 'button[aria-label="Create"]', 'text=Create'],
  opened: ['#text-item-0', 'text=Upload videos', 'ytcp-uploads-dialog'],
  box: YT_DESCRIPTION,
  needsMedia: 'an upload needs a video',
  mediaOpener: ['#text-item-0', 'text=Upload videos'],
  fileInput: ['input[type="file"][name="Filedata"]', 'ytcp-uploads-file-picker input[type="file"]', 'input[type="file"]'],
  mediaTaken: YT_TITLE,
  extra: [['details', async (browser, A, S) => {
    const page = await tab(browser, S);
    if (!(await waitOrNull(page, YT_TITLE))) return loading('YouTube', 'the title box', S);
    const title = String(A.title || String(A.caption || '').split('\n')[0] || 'Video').slice(0, 100);
    await page.type(YT_TITLE, title, { clear: true });
    const description = String(A.description || A.caption || '');
    if (description && (await page.find(YT_DESCRIPTION))) await page.type(YT_DESCRIPTION, description, { clear: true });
    // The cover the app chose (or was given) shows the hook: it becomes the thumbnail.
    if (A.cover && (await page.find(YT_THUMBNAIL, { any: true }))) await page.setFiles(YT_THUMBNAIL, [String(A.cover)]);
    const kids = await waitOrNull(page, ['tp-yt-paper-radio-button[name="VIDEO_MADE_FOR_KIDS_NOT_MFK"]',
      "text*=No, it's not made for kids", 'text*=not made for kids'], SHORT);
    if (kids) await page.click(kids);
    return { ok: true, s: S };
  }], ['visibility', async (browser, A, S) => {
    const page = await tab(browser, S);
    const pub = ['tp-yt-paper-radio-button[name="PUBLIC"]', 'text=Public'];
    for (let i = 0; i < 4 && !(await page.find(pub)); i++) {
      const next = await waitOrNull(page, ['#next-button', 'ytcp-button#next-button', 'text=Next'], SHORT);
      if (!next) break;
      await page.click(next);
      await sleepFor(700);
    }
    if (!(await waitOrNull(page, pub, SHORT))) return loading('YouTube', 'the visibility choice', S);
    await page.click(pub);
    const link = await page.attr(['a.ytcp-video-info[href*="youtu"]', '.video-url-fadeable a', 'a[href*="youtu.be/"]',
      'a[href*="/shorts/"]'], 'href');
    return { ok: true, s: { ...S, videoUrl: link || '' } };
  }]],
  // The caption went into the details; the box here is the upload dialog's.
  postButton: ['#done-button', 'ytcp-button#done-button', 'text=Publish'],
  enabledButton: ['#done-button'],
  async live(page, A, S) {
    try {
      await page.waitForText(/video published|published|processing will begin/i, { timeout: SHORT });
    } catch (e) {
      return null;
    }
    const link = (await page.attr(['ytcp-video-share-dialog a[href*="youtu"]', 'a[href*="youtu.be/"]', 'a[href*="/shorts/"]'],
      'href')) || S.videoUrl;
    if (!link) return null;
    return absolute(page, link, SITE.youtube);
  },
};
// YouTube's steps: the caption is the description, typed with the details.
const YOUTUBE_ROUTINE = {
  steps: [
    ['open', openStep(YOUTUBE)],
    ['media', mediaStep(YOUTUBE)],
    ...YOUTUBE.extra,
    ['ready', readyStep(YOUTUBE)],
    ['submit', submitStep(YOUTUBE)],
    ['confirm', confirmStep(YOUTUBE)],
  ],
};

// ---- LinkedIn

const LINKEDIN = {
  site: SITE.linkedin,
  label: 'LinkedIn',
  start: async () => SITE.linkedin + '/feed/',
  wall: [/^\/login/, /^\/checkpoint/, /^\/authwall/, /^\/uas\/login/, /^\/signup/],
  wallForms: ['input#username', 'input[name="session_key"]'],
  opener: ['button.share-box-feed-entry__trigger', 'text*=Start a post'],
  box: ['div.ql-editor[contenteditable="true"]', 'div[role="dialog"] div[role="textbox"][contenteditable="true"]',
    'div[contenteditable="true"][aria-label*="Text editor" i]'],
  mediaOpener: ['button[aria-label="Add media"]', 'button[aria-label*="Add a photo" i]', 'text*=Add media'],
  fileInput: ['input[type="file"]'],
  mediaTaken: ['text=Next', 'text=Done', 'div.share-creation-state__media', 'img.image-sharing-detour-container__media'],
  extra: [['next', async (browser, A, S) => {
    if (!media(A).length) return { ok: true, s: S };
    const page = await tab(browser, S);
    const next = await waitOrNull(page, ['text=Next', 'text=Done'], SHORT);
    if (next) await page.click(next);
    if (!(await waitOrNull(page, LINKEDIN.box))) return loading('LinkedIn', 'the compose box after the media', S);
    return { ok: true, s: S };
  }]],
  postButton: ['button.share-actions__primary-action', 'text=Post'],
  enabledButton: ['button.share-actions__primary-action'],
  // The first comment goes under the live post (a link there is not held against its reach).
  async after(page, A, url) {
    const comment = String(A.firstComment || '').trim();
    if (!comment) return {};
    const box = ['div.comments-comment-box__form div[contenteditable="true"]', 'div.comments-comment-texteditor div[contenteditable="true"]',
      'div[contenteditable="true"][aria-label*="comment" i]'];
    try {
      await page.navigate(url);
      if (!(await page.find(box))) {
        const opener = await waitOrNull(page, ['button[aria-label="Comment"]', 'text=Comment'], SHORT);
        if (opener) await page.click(opener);
      }
      if (!(await waitOrNull(page, box, SHORT))) return { firstComment: 'not added: add it under the post' };
      await page.type(box, comment);
      const send = await waitOrNull(page, ['button.comments-comment-box__submit-button', 'button.comments-comment-box__submit-button--cr',
        'text=Comment', 'text=Post'], SHORT);
      if (!send) return { firstComment: 'not added: add it under the post' };
      await page.click(send);
      return { firstComment: 'added' };
    } catch (e) {
      return { firstComment: 'not added: add it under the post' };
    }
  },
  async live(page) {
    const links = ['a[href*="/feed/update/urn:li:"]', 'a[href*="/posts/"]'];
    if (!(await waitOrNull(page, links, SHORT, { any: true }))) return null;
    return absolute(page, await page.attr(links, 'href'), SITE.linkedin).split('?')[0];
  },
};

// ---- Reddit

const REDDIT_TITLE = ['textarea[name="title"]', 'faceplate-textarea-input[name="title"] textarea', 'input[name="title"]'];
const REDDIT_BODY = ['div[contenteditable="true"][name="body"]', 'shreddit-composer div[contenteditable="true"]',
  'div[role="textbox"][contenteditable="true"]', 'textarea[name="text"]'];
const REDDIT = {
  site: SITE.reddit,
  label: 'Reddit',
  start: async (A) => SITE.reddit + (A.subreddit ? '/r/' + encodeURIComponent(String(A.subreddit).replace(/^\/?r\//, '')) : '') + '/submit',
  wall: [/^\/login/, /^\/account\/login/, /^\/register/],
  wallForms: ['input[name="username"][autocomplete="username"]'],
  box: REDDIT_TITLE,
  mediaOpener: ['[data-select-value="IMAGE"]', 'text=Images & Video', 'text*=Images'],
  fileInput: ['input[type="file"]'],
  mediaTaken: ['img[src^="blob:"]', 'video[src^="blob:"]', 'text*=Uploaded', '[data-testid="media-preview"]'],
  extra: [['title', async (browser, A, S) => {
    const page = await tab(browser, S);
    const title = String(A.title || String(A.caption || '').split('\n')[0]).slice(0, 300);
    if (!title) return failed('Reddit', 'a post needs a title');
    if (!(await waitOrNull(page, REDDIT_TITLE, SHORT))) return loading('Reddit', 'the title box', S);
    await page.type(REDDIT_TITLE, title, { clear: true });
    if (A.link && !media(A).length) {
      const tabLink = await page.find(['[data-select-value="LINK"]', 'text=Link']);
      if (tabLink) await page.click(tabLink);
      const field = await waitOrNull(page, ['textarea[name="link"]', 'input[name="url"]', 'faceplate-textarea-input[name="link"] textarea'], SHORT);
      if (!field) return loading('Reddit', 'the link box', S);
      await page.type(field, String(A.link), { clear: true });
    }
    return { ok: true, s: S };
  }]],
  postButton: ['#inner-post-submit-button', 'button[type="submit"]', 'text=Post'],
  enabledButton: ['#inner-post-submit-button', 'button[type="submit"]'],
  async live(page) {
    // The new post's own page follows the press.
    for (const limit = Date.now() + SHORT; Date.now() < limit; await sleepFor(250)) {
      const here = String(await page.url().catch(() => ''));
      if (/\/comments\/[a-z0-9]+/i.test(here)) return here.split('?')[0];
    }
    return null;
  },
};
// Reddit's caption is the text under the title (the title came from it when none was given).
const REDDIT_ROUTINE = {
  steps: [
    ['open', openStep(REDDIT)],
    ['media', mediaStep(REDDIT)],
    ...REDDIT.extra,
    ['body', async (browser, A, S) => {
      const caption = String(A.caption || '');
      const body = A.title ? caption : caption.split('\n').slice(1).join('\n').trim();
      if (!body || media(A).length) return { ok: true, s: S };
      const page = await tab(browser, S);
      const box = await waitOrNull(page, REDDIT_BODY, SHORT);
      if (!box) return loading('Reddit', 'the text box', S);
      await page.type(box, body);
      return { ok: true, s: S };
    }],
    ['ready', readyStep(REDDIT)],
    ['submit', submitStep(REDDIT)],
    ['confirm', confirmStep(REDDIT)],
  ],
};

// ---- Facebook (Meta Business Suite)

// The business portfolio and the Page a post is for, when the post names them.
function businessQuery(A) {
  const parts = [];
  if (A.business) parts.push('business_id=' + encodeURIComponent(String(A.business)));
  if (A.page) parts.push('asset_id=' + encodeURIComponent(String(A.page)));
  return parts.length ? '?' + parts.join('&') : '';
}

const FB_BOX = ['div[contenteditable="true"][role="textbox"]', 'div[contenteditable="true"][aria-label*="Write" i]'];
const FACEBOOK = {
  site: SITE.business,
  label: 'Facebook',
  start: async (A) => SITE.business + '/latest/composer' + businessQuery(A),
  wall: [/^\/login/, /^\/business\/loginpage/, /^\/checkpoint/],
  wallForms: ['input[name="email"][type="text"]', 'input#email'],
  box: FB_BOX,
  mediaOpener: ['text=Add photo/video', 'text=Add photo', 'text=Add video'],
  fileInput: ['input[type="file"][accept*="image"]', 'input[type="file"]'],
  mediaTaken: ['img[src^="blob:"]', 'video', 'img[src*="scontent"]', 'text*=Edit'],
  extra: [['placement', async (browser, A, S) => {
    if (!A.alsoInstagram) return { ok: true, s: S };
    const page = await tab(browser, S);
    const on = await page.evaluate(() => {
      const box = [...document.querySelectorAll('input[type="checkbox"]')].find((c) =>
        /instagram/i.test((c.closest('label, div') || c).innerText || c.getAttribute('aria-label') || ''));
      return box ? box.checked : null;
    });
    if (on === false) await page.click(['text=Instagram']);
    return { ok: true, s: S };
  }]],
  postButton: ['text=Publish', 'text=Post', 'text=Share now'],
  async live(page, A) {
    const links = ['a[href*="facebook.com/"][href*="/posts/"]', 'a[href*="story_fbid"]', 'a[href*="/permalink/"]', 'a[href*="/posts/"]'];
    if (await waitOrNull(page, links, SHORT, { any: true })) return absolute(page, await page.attr(links, 'href'), SITE.facebook);
    const done = await page.evaluate(() => /(post|it) (was |has been )?published|your post is live|post shared/i.test(document.body.innerText));
    // Business Suite often shows no link: the post is live, its address is looked up later.
    return done ? '' : null;
  },
};

// ---- stories (Meta Business Suite's story composer, for both platforms)

function story(platform) {
  const label = LABEL[platform];
  const o = {
    site: SITE.business,
    label,
    start: async (A) => SITE.business + '/latest/story_composer' + businessQuery(A),
    wall: FACEBOOK.wall,
    wallForms: FACEBOOK.wallForms,
    opened: ['text=Add photo/video', 'text=Upload', 'text*=Create story'],
    box: [],
    needsMedia: 'a story needs a picture or a video',
    mediaOpener: ['text=Add photo/video', 'text=Upload'],
    fileInput: ['input[type="file"]'],
    mediaTaken: ['img[src^="blob:"]', 'video', 'canvas'],
    postButton: ['text=Share story', 'text=Publish', 'text=Share'],
  };
  return {
    steps: [
      ['open', openStep(o)],
      ['media', mediaStep(o)],
      ['placement', async (browser, A, S) => {
        // Only this platform's box stays ticked.
        const page = await tab(browser, S);
        await page.evaluate((want) => {
          for (const c of document.querySelectorAll('input[type="checkbox"]')) {
            const words = ((c.closest('label, div') || c).innerText || c.getAttribute('aria-label') || '').toLowerCase();
            const is = words.includes(want.toLowerCase());
            const other = /facebook|instagram/.test(words) && !is;
            if ((is && !c.checked) || (other && c.checked)) c.click();
          }
        }, label);
        return { ok: true, s: S };
      }],
      ['ready', readyStep(o)],
      ['submit', submitStep(o)],
      ['confirm', async (browser, A, S) => {
        const page = await tab(browser, S);
        const done = await page.evaluate(() => /story (was |has been )?(shared|published)|shared your story|story is live/i.test(document.body.innerText));
        if (!done) return { ok: false, retry: true, s: S, error: `${label}: the story's confirmation did not show after sharing` };
        return { ok: true, done: true, result: { url: '' } };
      }],
    ],
  };
}

// ---- account checks: does the account already show this post (since A.since)?

function check(look) {
  return { steps: [['look', async (browser, A, S) => {
    const page = await tab(browser, S);
    try {
      const url = await look(page, A, Number(A.since) || 0);
      if (url === undefined) return { ok: false, error: 'the account page could not be read' };
      if (url && url.wall) return signedOut(url.wall);
      return { ok: true, done: true, result: { found: !!url, url: url || '' } };
    } finally {
      await page.close();
    }
  }]] };
}

const CHECKS = {
  x: check(async (page, A, since) => {
    const who = handle(A.account);
    if (!who) return undefined;
    await page.navigate(SITE.x + '/' + encodeURIComponent(who));
    if (await atWall(page, SITE.x, X.wall, [])) return { wall: 'X' };
    return xFind(page, A.caption, since);
  }),
  instagram: check(async (page, A, since) => {
    const who = handle(A.account);
    if (!who) return undefined;
    await page.navigate(SITE.instagram + '/' + encodeURIComponent(who) + '/');
    if (await atWall(page, SITE.instagram, INSTAGRAM.wall, [])) return { wall: 'Instagram' };
    if (!(await waitOrNull(page, ['a[href*="/p/"]', 'a[href*="/reel/"]', 'text*=No posts yet']))) return undefined;
    const links = await page.evaluate(() => [...document.querySelectorAll('a[href*="/p/"], a[href*="/reel/"]')].slice(0, 3).map((a) => a.href));
    const limit = Date.now() + 15000;
    for (const link of links) {
      if (Date.now() > limit) break;
      await page.navigate(link);
      const seen = await page.evaluate(() => {
        const time = document.querySelector('time[datetime]');
        return { at: time ? Date.parse(time.getAttribute('datetime')) : 0, text: document.body.innerText };
      });
      if (seen.at >= since - 120000 && sameCaption(A.caption, seen.text)) return link.split('?')[0];
    }
    return null;
  }),
  youtube: check(async (page, A) => {
    const who = handle(A.account);
    if (!who) return undefined;
    await page.navigate(SITE.youtube + '/@' + encodeURIComponent(who) + '/videos');
    if (!(await waitOrNull(page, ['a#video-title-link', 'a#video-title', 'text*=no content', "text*=doesn't have any"]))) return undefined;
    const want = String(A.title || String(A.caption || '').split('\n')[0]);
    const videos = await page.evaluate(() => [...document.querySelectorAll('a#video-title-link, a#video-title')].slice(0, 10)
      .map((a) => ({ href: a.href, title: a.getAttribute('title') || a.innerText })));
    const hit = videos.find((v) => sameCaption(want, v.title));
    return hit ? hit.href.split('&')[0] : null;
  }),
  linkedin: check(async (page, A) => {
    const who = handle(A.account);
    if (!who) return undefined;
    await page.navigate(SITE.linkedin + '/in/' + encodeURIComponent(who) + '/recent-activity/all/');
    if (await atWall(page, SITE.linkedin, LINKEDIN.wall, [])) return { wall: 'LinkedIn' };
    if (!(await waitOrNull(page, ['[data-urn^="urn:li:activity"]', 'text*=hasn’t posted', "text*=hasn't posted"]))) return undefined;
    const posts = await page.evaluate(() => [...document.querySelectorAll('[data-urn^="urn:li:activity"]')].slice(0, 10)
      .map((p) => ({ urn: p.getAttribute('data-urn'), text: p.innerText })));
    const hit = posts.find((p) => sameCaption(A.caption, p.text));
    return hit ? SITE.linkedin + '/feed/update/' + hit.urn + '/' : null;
  }),
  reddit: check(async (page, A, since) => {
    const who = handle(A.account);
    if (!who) return undefined;
    await page.navigate(SITE.reddit + '/');
    const listing = await page.evaluate(async (u) => {
      const r = await fetch('/user/' + encodeURIComponent(u) + '/submitted.json?limit=25&raw_json=1', { credentials: 'include' });
      return r.ok ? r.json() : null;
    }, who).catch(() => null);
    if (!listing || !listing.data) return undefined;
    const want = String(A.title || String(A.caption || '').split('\n')[0]);
    const hit = (listing.data.children || []).map((c) => c.data || {})
      .find((p) => p.created_utc * 1000 >= since - 120000 && sameCaption(want, p.title));
    return hit ? SITE.reddit + hit.permalink : null;
  }),
  facebook: check(async (page, A) => {
    const who = handle(A.page || A.business || A.account);
    if (!who) return undefined;
    await page.navigate(SITE.facebook + '/' + encodeURIComponent(who));
    if (await atWall(page, SITE.facebook, FACEBOOK.wall, [])) return { wall: 'Facebook' };
    if (!(await waitOrNull(page, ['div[role="article"]', '[data-pagelet^="TimelineFeedUnit"]']))) return undefined;
    const posts = await page.evaluate(() => [...document.querySelectorAll('div[role="article"], [data-pagelet^="TimelineFeedUnit"]')].slice(0, 10)
      .map((p) => {
        const a = p.querySelector('a[href*="/posts/"], a[href*="story_fbid"], a[href*="/permalink/"]');
        return { href: a ? a.href : '', text: p.innerText };
      }));
    const hit = posts.find((p) => p.href && sameCaption(A.caption, p.text));
    return hit ? hit.href.split('?')[0] : null;
  }),
};

// ---- LinkedIn Campaign Manager: sponsoring the person's own post (A.account, A.campaign,
// A.postUrl, A.consentUrl). A control that is not where expected leaves the page open for the
// agent to finish by hand ("stuck").

function campaignUrl(A, tail) {
  return SITE.linkedin + '/campaignmanager/accounts/' + encodeURIComponent(A.account) + '/campaigns/' +
    encodeURIComponent(A.campaign) + tail;
}

// What the page shows, in a few words, for the agent.
async function saw(page) {
  return page.evaluate(() => {
    const words = [...document.querySelectorAll('button, [role=button], h1, h2')].map((e) => (e.innerText || '').trim())
      .filter((t) => t && t.length < 60);
    return [...new Set(words)].slice(0, 12).join(' | ');
  }).catch(() => '');
}

async function stuck(page, S, what) {
  return { ok: false, stuck: true, error: what, saw: await saw(page), url: String(await page.url()), s: { ...S, pageId: page.id } };
}

function sponsorOpen(tail) {
  return async (browser, A, S) => {
    const page = await tab(browser, S, campaignUrl(A, tail));
    const s = { ...S, pageId: page.id };
    if (await atWall(page, SITE.linkedin, LINKEDIN.wall, LINKEDIN.wallForms)) return { ...signedOut('LinkedIn'), s };
    if (!(await waitOrNull(page, ['text*=Browse existing content', 'text*=existing content', 'text*=Add existing', 'main']))) {
      return loading('LinkedIn', 'Campaign Manager', s);
    }
    return { ok: true, s };
  };
}

async function sponsorRows(page, A) {
  return page.evaluate((post) => {
    const id = (post.match(/\/posts\/([^/?#]+)/) || post.match(/\/p\/([^/?#]+)/) || [])[1] || post;
    return [...document.querySelectorAll('tr, li, [role=row]')].filter((r) => r.innerHTML.includes(id)).map((r) => ({
      text: (r.innerText || '').replace(/\s+/g, ' ').trim().slice(0, 200),
      approved: /\bapproved\b/i.test(r.innerText) && !/\bnot (yet )?approved|pending|awaiting|requested/i.test(r.innerText),
    }));
  }, String(A.postUrl || ''));
}

function sponsorSearch() {
  return async (browser, A, S) => {
    const page = await tab(browser, S);
    const members = await page.find(['text=LinkedIn members', 'text*=Browse existing content']);
    if (members) await page.click(members);
    const search = await waitOrNull(page, ['input[type="search"]', 'input[placeholder*="Search" i]'], SHORT);
    if (!search) return stuck(page, S, 'the search box for the post was not on the page');
    await page.type(search, String(A.postUrl || ''), { clear: true });
    await sleepFor(1500);
    return { ok: true, s: S };
  };
}

const SPONSOR = {
  linkedin_sponsor_find: { steps: [
    ['open', sponsorOpen('/creatives')],
    ['search', sponsorSearch()],
    ['report', async (browser, A, S) => {
      const page = await tab(browser, S);
      const rows = await sponsorRows(page, A);
      return { ok: true, done: true, result: { found: rows.length > 0, approved: rows.some((r) => r.approved), rows } };
    }],
  ] },
  linkedin_sponsor_request: { steps: [
    ['open', sponsorOpen('/creatives')],
    ['members', async (browser, A, S) => {
      const page = await tab(browser, S);
      const members = await waitOrNull(page, ['text=LinkedIn members', 'text*=Browse existing content'], SHORT);
      if (!members) return stuck(page, S, 'the "LinkedIn members" choice was not on the page');
      await page.click(members);
      return { ok: true, s: S };
    }],
    ['search', sponsorSearch()],
    ['request', async (browser, A, S) => {
      const page = await tab(browser, S);
      const rows = await sponsorRows(page, A);
      if (rows.some((r) => r.approved)) return { ok: true, done: true, result: { approved: true } };
      const already = rows.some((r) => /pending|requested/i.test(r.text));
      if (already) return { ok: true, s: { ...S, alreadyRequested: true } };
      const ask = await waitOrNull(page, ['text=Request approval', 'text*=Request approval'], SHORT);
      if (!ask) return stuck(page, S, 'the post showed no "Request approval"');
      await page.click(ask);
      return { ok: true, s: S };
    }],
    ['send', async (browser, A, S) => {
      if (S.alreadyRequested) return { ok: true, s: S };
      const page = await tab(browser, S);
      const send = await waitOrNull(page, ['text=Send request'], SHORT);
      if (!send) return stuck(page, S, '"Send request" did not appear');
      await page.click(send);
      return { ok: true, s: S };
    }],
    ['copy', async (browser, A, S) => {
      const page = await tab(browser, S);
      const requests = await page.find(['text=Requests']);
      if (requests) await page.click(requests);
      await waitOrNull(page, ['text*=Copy request link', 'a[href*="sponsorship-permissions"]'], SHORT);
      const link = await page.evaluate(() => {
        const found = [...document.querySelectorAll('a[href*="sponsorship-permissions"], [data-clipboard-text*="sponsorship-permissions"], input')]
          .map((e) => e.href || e.getAttribute('data-clipboard-text') || e.value || '').find((t) => /sponsorship-permissions\?consentId=\d+/.test(t));
        return found || '';
      });
      const consent = (link.match(/https:\/\/www\.linkedin\.com\/sponsorship-permissions\?consentId=\d+/) || [])[0];
      if (!consent) return stuck(page, S, 'the approval link ("Copy request link") was not on the "Requests" tab');
      return { ok: true, done: true, result: { consentUrl: consent, alreadyRequested: !!S.alreadyRequested } };
    }],
  ] },
  linkedin_sponsor_approve: { steps: [
    ['consent', async (browser, A, S) => {
      if (!A.consentUrl) return failed('LinkedIn', 'the approval link (consent_url) is missing');
      const page = await tab(browser, S, A.consentUrl);
      const s = { ...S, pageId: page.id };
      if (await atWall(page, SITE.linkedin, LINKEDIN.wall, LINKEDIN.wallForms)) return { ...signedOut('LinkedIn'), s };
      if (!(await waitOrNull(page, ['text*=Approve request', 'text*=not the author', 'text*=already approved', 'main']))) {
        return loading('LinkedIn', 'the approval page', s);
      }
      return { ok: true, s };
    }],
    ['approve', async (browser, A, S) => {
      const page = await tab(browser, S);
      const words = await page.evaluate(() => document.body.innerText);
      if (/already approved/i.test(words)) return { ok: true, done: true, result: { autoApprove: false } };
      if (/not the author|only the author|signed in as/i.test(words) && !(await page.find(['text=Approve request']))) {
        const who = (words.match(/signed in as ([^\n.]+)/i) || [])[1] || '';
        return { ok: true, done: true, result: { notAuthor: true, signedInAs: who.trim() } };
      }
      const approve = await waitOrNull(page, ['text=Approve request'], SHORT);
      if (!approve) return stuck(page, S, 'the page showed no "Approve request"');
      await page.click(approve);
      return { ok: true, s: S };
    }],
    ['confirm', async (browser, A, S) => {
      const page = await tab(browser, S);
      const auto = await page.evaluate(() => {
        const box = [...document.querySelectorAll('input[type="checkbox"]')].find((c) => /future|automatically/i.test((c.closest('label, div') || c).innerText));
        return box ? box.checked : false;
      });
      const ok = await waitOrNull(page, ['text=Approve'], SHORT);
      if (!ok) return stuck(page, S, 'the last "Approve" did not appear');
      await page.click(ok);
      return { ok: true, done: true, result: { autoApprove: !!auto } };
    }],
  ] },
  linkedin_sponsor_attach: { steps: [
    ['open', sponsorOpen('/creatives')],
    ['select', async (browser, A, S) => {
      const page = await tab(browser, S);
      const members = await page.find(['text*=Browse existing content']);
      if (members) await page.click(members);
      const ticked = await page.evaluate((post) => {
        const id = (post.match(/\/posts\/([^/?#]+)/) || post.match(/\/p\/([^/?#]+)/) || [])[1] || post;
        const row = [...document.querySelectorAll('tr, li, [role=row]')].find((r) => r.innerHTML.includes(id));
        const box = row && row.querySelector('input[type="checkbox"]');
        if (!box) return false;
        if (!box.checked) box.click();
        return true;
      }, String(A.postUrl || ''));
      if (!ticked) return stuck(page, S, "the approved post's row was not in the list");
      return { ok: true, s: S };
    }],
    ['add', async (browser, A, S) => {
      const page = await tab(browser, S);
      const add = await waitOrNull(page, ['text=Add to ad set', 'text*=Add to ad set'], SHORT);
      if (!add) return stuck(page, S, '"Add to ad set" did not appear');
      await page.click(add);
      await sleepFor(2000);
      const ads = await page.evaluate(() => {
        const m = /(\d+)\s+ads?\b/i.exec(document.body.innerText);
        return m ? Number(m[1]) : null;
      });
      return { ok: true, done: true, result: { attached: ads === null || ads > 0, adsInSet: ads } };
    }],
  ] },
};

const ROUTINES = {
  x: feed(X),
  instagram: feed(INSTAGRAM),
  youtube: YOUTUBE_ROUTINE,
  linkedin: feed(LINKEDIN),
  reddit: REDDIT_ROUTINE,
  facebook: feed(FACEBOOK),
  instagram_story: story('instagram'),
  facebook_story: story('facebook'),
  ...Object.fromEntries(Object.entries(CHECKS).map(([key, routine]) => [key + '_check', routine])),
  ...SPONSOR,
};
