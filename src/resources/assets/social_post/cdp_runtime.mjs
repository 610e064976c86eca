// Runs one DevTools script against a Chromium-family browser and prints one JSON line.
// Usage: node cdp_runtime.mjs <browser WebSocket address> <script file> [--stdin]
// The script is the body of an async function of `browser`, `input` and `sleep`. `browser` is the
// page handle the posting routines are written against (see routines.js): browser.cdp, newPage,
// page(id), pages.list, and per page navigate, url, find, waitFor, waitForText, click, type,
// setFiles, text, attr, evaluate, cdp and close.
// Node 18 has no WebSocket of its own, so this speaks the small part of RFC 6455 that the
// browser's endpoint needs over node:net: one client connection, text frames, ping and close.
// The app's relay to its own browser wants the token the app puts in QUARNHOLD_DEVTOOLS_TOKEN.
import net from 'node:net';
import crypto from 'node:crypto';
import fs from 'node:fs';

const [address, scriptPath, stdinFlag] = process.argv.slice(2);

function print(result) {
  process.stdout.write(JSON.stringify(result) + '\n', () => process.exit(0));
}

function readStdin() {
  return new Promise((resolve, reject) => {
    const chunks = [];
    process.stdin.on('data', (c) => chunks.push(c));
    process.stdin.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    process.stdin.on('error', reject);
  });
}

class Socket {
  constructor(url) {
    this.url = new URL(url);
    this.buffer = Buffer.alloc(0);
    this.fragments = [];
    this.onMessage = () => {};
    this.onClose = () => {};
  }

  open() {
    return new Promise((resolve, reject) => {
      if (this.url.protocol !== 'ws:') return reject(new Error('only ws:// addresses are supported: ' + this.url.href));
      const key = crypto.randomBytes(16).toString('base64');
      const expected = crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
      const sock = net.connect(Number(this.url.port || 80), this.url.hostname);
      this.sock = sock;
      let upgraded = false;
      const token = (process.env.QUARNHOLD_DEVTOOLS_TOKEN || '').replace(/[^0-9A-Za-z]/g, '');
      const tokenLine = token ? `X-Quarnhold-DevTools-Token: ${token}\r\n` : '';
      sock.on('connect', () => {
        sock.write(
          `GET ${this.url.pathname}${this.url.search} HTTP/1.1\r\nHost: ${this.url.host}\r\nUpgrade: websocket\r\n` +
            `Connection: Upgrade\r\nSec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n${tokenLine}\r\n`);
      });
      sock.on('data', (data) => {
        this.buffer = Buffer.concat([this.buffer, data]);
        if (!upgraded) {
          const end = this.buffer.indexOf('\r\n\r\n');
          if (end < 0) return;
          const head = this.buffer.subarray(0, end).toString('latin1');
          this.buffer = this.buffer.subarray(end + 4);
          const accept = /sec-websocket-accept:\s*(\S+)/i.exec(head);
          if (!/^HTTP\/1\.1 101/.test(head) || !accept || accept[1] !== expected) {
            sock.destroy();
            return reject(new Error('the browser refused the DevTools connection: ' + head.split('\r\n')[0]));
          }
          upgraded = true;
          resolve();
        }
        this.readFrames();
      });
      sock.on('error', (e) => (upgraded ? this.onClose(e) : reject(e)));
      sock.on('close', () => this.onClose(new Error('the DevTools connection closed')));
    });
  }

  readFrames() {
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      const fin = (b[0] & 0x80) !== 0;
      const opcode = b[0] & 0x0f;
      const masked = (b[1] & 0x80) !== 0;
      let length = b[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (b.length < 4) return;
        length = b.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (b.length < 10) return;
        length = Number(b.readBigUInt64BE(2));
        at = 10;
      }
      const maskAt = at;
      if (masked) at += 4;
      if (b.length < at + length) return;
      let payload = Buffer.from(b.subarray(at, at + length));
      if (masked) for (let i = 0; i < payload.length; i++) payload[i] ^= b[maskAt + (i % 4)];
      this.buffer = b.subarray(at + length);
      if (opcode === 0x8) {
        this.send(Buffer.alloc(0), 0x8);
        this.sock.end();
        return;
      }
      if (opcode === 0x9) {
        this.send(payload, 0xa);
        continue;
      }
      if (opcode === 0xa) continue;
      this.fragments.push(payload);
      if (fin) {
        const message = Buffer.concat(this.fragments).toString('utf8');
        this.fragments = [];
        this.onMessage(message);
      }
    }
  }

  send(data, opcode = 0x1) {
    const payload = Buffer.isBuffer(data) ? data : Buffer.from(data, 'utf8');
    const mask = crypto.randomBytes(4);
    let head;
    if (payload.length < 126) {
      head = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
    } else if (payload.length < 65536) {
      head = Buffer.alloc(4);
      head[0] = 0x80 | opcode;
      head[1] = 0x80 | 126;
      head.writeUInt16BE(payload.length, 2);
    } else {
      head = Buffer.alloc(10);
      head[0] = 0x80 | opcode;
      head[1] = 0x80 | 127;
      head.writeBigUInt64BE(BigInt(payload.length), 2);
    }
    const body = Buffer.alloc(payload.length);
    for (let i = 0; i < payload.length; i++) body[i] = payload[i] ^ mask[i % 4];
    this.sock.write(Buffer.concat([head, mask, body]));
  }
}

class Browser {
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    this.sessions = new Map();
    // The open tabs, as scripts list them: {pageId, targetId, url, title}.
    this.pages = {
      list: async () => {
        const { targetInfos } = await this.cdp('Target.getTargets', {});
        return targetInfos.filter((t) => t.type === 'page')
          .map((t) => ({ pageId: parseInt(t.targetId.slice(0, 8), 16), targetId: t.targetId, url: t.url, title: t.title }));
      },
    };
    socket.onMessage = (text) => {
      let message;
      try {
        message = JSON.parse(text);
      } catch {
        return;
      }
      const waiter = message.id !== undefined && this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message || JSON.stringify(message.error)}`));
      else waiter.resolve(message.result || {});
    };
    socket.onClose = (error) => {
      for (const waiter of this.pending.values()) waiter.reject(error);
      this.pending.clear();
    };
  }

  // A browser-level command, or one in a page's session.
  cdp(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.socket.send(JSON.stringify(message));
    });
  }

  // The page of a target: by its target id, or by its tab id (the target id's first eight hex
  // digits, as the app lists tabs). Found when first used, so it may be awaited or not.
  page(id) {
    return new Page(this, id);
  }

  // A new tab showing the address.
  async newPage(url = 'about:blank') {
    const { targetId } = await this.cdp('Target.createTarget', { url });
    const page = new Page(this, targetId);
    await page.settle();
    return page;
  }
}

// Finds the first element for a list of selectors inside the page, through open shadow roots.
// A selector is CSS, or "text=Label" (a control whose words or aria-label are exactly Label,
// case and spacing aside) or "text*=part" (contains). Hidden elements count only with `any`.
const FINDER = `(function (selectors, any) {
  const norm = (t) => String(t || '').replace(/\\s+/g, ' ').trim().toLowerCase();
  const all = (css) => {
    const out = [];
    const walk = (root) => {
      try { out.push(...root.querySelectorAll(css)); } catch (e) { throw new Error('bad selector ' + css); }
      for (const el of root.querySelectorAll('*')) if (el.shadowRoot) walk(el.shadowRoot);
    };
    walk(document);
    return out;
  };
  const shown = (el) => {
    if (any) return true;
    const r = el.getBoundingClientRect();
    const st = getComputedStyle(el);
    return r.width > 0 && r.height > 0 && st.visibility !== 'hidden' && st.display !== 'none';
  };
  const controls = 'button,a,[role=button],[role=link],[role=menuitem],[role=tab],[role=radio],[role=option],label,span,div[tabindex]';
  for (const sel of selectors) {
    let found;
    const m = /^text(\\*?)=(.*)$/s.exec(sel);
    if (m) {
      const want = norm(m[2]);
      const match = (el) => {
        const words = [norm(el.getAttribute('aria-label')), norm(el.innerText || el.textContent)];
        return words.some((w) => (m[1] ? w.includes(want) : w === want));
      };
      // The innermost control that matches, so a button wins over the dialog around it.
      const hits = all(controls).filter((el) => match(el) && shown(el));
      found = hits.find((el) => !hits.some((o) => o !== el && el.contains(o))) || hits[0];
    } else {
      found = all(sel).find(shown);
    }
    if (found) return { el: found, sel };
  }
  return null;
})`;

function list(selectors) {
  return Array.isArray(selectors) ? selectors : [selectors];
}

// One tab: navigation, waiting, clicks, typing and file inputs. Every wait has a limit, and its
// error names what was looked for.
class Page {
  constructor(browser, id) {
    this.browser = browser;
    const byTab = typeof id === 'number' || /^\d+$/.test(String(id));
    this.targetId = byTab ? null : String(id);
    this.id = byTab ? Number(id) : parseInt(String(id).slice(0, 8), 16);
  }

  async target() {
    if (this.targetId) return this.targetId;
    const { targetInfos } = await this.browser.cdp('Target.getTargets', {});
    const found = targetInfos.find((t) => t.type === 'page' && parseInt(t.targetId.slice(0, 8), 16) === this.id);
    if (!found) throw new Error(`no page with id ${this.id}`);
    this.targetId = found.targetId;
    return this.targetId;
  }

  async session() {
    const targetId = await this.target();
    const sessions = this.browser.sessions;
    if (!sessions.has(targetId)) {
      const { sessionId } = await this.browser.cdp('Target.attachToTarget', { targetId, flatten: true });
      sessions.set(targetId, sessionId);
    }
    return sessions.get(targetId);
  }

  // A DevTools command in this page's session.
  async cdp(method, params = {}) {
    return this.browser.cdp(method, params, await this.session());
  }

  async evaluate(fn, arg) {
    const expression = `(${typeof fn === 'function' ? fn.toString() : fn})(${JSON.stringify(arg === undefined ? null : arg)})`;
    const answer = await this.cdp('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true, userGesture: true });
    if (answer.exceptionDetails) {
      const d = answer.exceptionDetails;
      throw new Error((d.exception && d.exception.description) || d.text || 'the page script threw');
    }
    return answer.result ? answer.result.value : undefined;
  }

  async url() {
    return this.evaluate(() => location.href);
  }

  // Waits (up to the limit) until the document has left the loading state.
  async settle(timeout = 8000) {
    const limit = Date.now() + timeout;
    for (;;) {
      const state = await this.evaluate(() => document.readyState).catch(() => 'loading');
      if (state !== 'loading') return;
      if (Date.now() > limit) return;
      await sleep(150);
    }
  }

  async navigate(url, options = {}) {
    const answer = await this.cdp('Page.navigate', { url });
    if (answer.errorText) throw new Error(`could not open ${url}: ${answer.errorText}`);
    await sleep(200);
    await this.settle(options.timeout ?? 8000);
  }

  // The first selector that shows an element now, or null.
  async find(selectors, options = {}) {
    return this.evaluate(`(a) => { const f = ${FINDER}(a.s, a.any); return f ? f.sel : null; }`,
      { s: list(selectors), any: !!options.any });
  }

  // Waits for one of the selectors; answers the one that matched.
  async waitFor(selectors, options = {}) {
    const timeout = options.timeout ?? 15000;
    const limit = Date.now() + timeout;
    for (;;) {
      const found = await this.find(selectors, options).catch((e) => {
        if (/bad selector/.test(String(e.message))) throw e;
        return null;
      });
      if (found) return found;
      if (Date.now() > limit) throw new Error(`waiting for ${list(selectors).join(' or ')} exceeded ${timeout} ms`);
      await sleep(150);
    }
  }

  // Alias kept for scripts written against the older handle.
  async waitForSelector(selector, options = {}) {
    return this.waitFor(selector, { ...options, any: true });
  }

  // Waits until the page's words match the pattern (a text or a RegExp); answers the match.
  async waitForText(pattern, options = {}) {
    const timeout = options.timeout ?? 15000;
    const limit = Date.now() + timeout;
    const source = pattern instanceof RegExp ? pattern.source : pattern.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const flags = pattern instanceof RegExp ? pattern.flags : 'i';
    for (;;) {
      const hit = await this.evaluate((p) => {
        const m = new RegExp(p.source, p.flags).exec(document.body ? document.body.innerText : '');
        return m ? m[0] : null;
      }, { source, flags }).catch(() => null);
      if (hit !== null) return hit;
      if (Date.now() > limit) throw new Error(`waiting for the words ${pattern} exceeded ${timeout} ms`);
      await sleep(150);
    }
  }

  // A handle on the element in the page (for DOM commands), after waiting for it.
  async _element(selectors, options) {
    await this.waitFor(selectors, options);
    const answer = await this.cdp('Runtime.evaluate', {
      expression: `(${FINDER})(${JSON.stringify(list(selectors))}, ${!!options.any}).el`,
      returnByValue: false,
    });
    if (!answer.result || !answer.result.objectId) throw new Error(`${list(selectors).join(' or ')} went away`);
    return answer.result.objectId;
  }

  async _call(objectId, fn) {
    const answer = await this.cdp('Runtime.callFunctionOn', {
      objectId, functionDeclaration: fn.toString(), returnByValue: true, awaitPromise: true, userGesture: true,
    });
    if (answer.exceptionDetails) throw new Error(answer.exceptionDetails.text || 'the page script threw');
    return answer.result ? answer.result.value : undefined;
  }

  // Clicks like a person: a mouse press and release at the control's middle when nothing covers
  // it, else the control's own click.
  async click(selectors, options = {}) {
    const objectId = await this._element(selectors, options);
    const spot = await this._call(objectId, function () {
      this.scrollIntoView({ block: 'center', inline: 'center' });
      const r = this.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const top = document.elementFromPoint(x, y);
      return top && (top === this || this.contains(top)) ? { x, y } : null;
    });
    if (spot) {
      for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased'])
        await this.cdp('Input.dispatchMouseEvent', { type, x: spot.x, y: spot.y, button: 'left', clickCount: 1 });
    } else {
      await this._call(objectId, function () { this.click(); });
    }
  }

  // Puts the caret in the field and types the text as the keyboard would (lines split by Enter
  // in rich editors).
  async type(selectors, text, options = {}) {
    const objectId = await this._element(selectors, options);
    const clear = !!options.clear;
    const rich = await this._call(objectId, `function () {
      this.scrollIntoView({ block: 'center' });
      this.focus();
      if (!this.isContentEditable && ${clear} && this.select) this.select();
      if (this.isContentEditable) {
        const range = document.createRange();
        range.selectNodeContents(this);
        if (!${clear}) range.collapse(false);
        const sel = getSelection();
        sel.removeAllRanges();
        sel.addRange(range);
      }
      return this.isContentEditable;
    }`);
    const lines = rich ? String(text).split('\n') : [String(text)];
    for (let i = 0; i < lines.length; i++) {
      if (i > 0) {
        await this.cdp('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
        await this.cdp('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
      }
      if (lines[i]) await this.cdp('Input.insertText', { text: lines[i] });
      else if (i === 0 && clear) await this.cdp('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Delete', code: 'Delete', windowsVirtualKeyCode: 46 });
    }
  }

  // Gives a file input the files (hidden inputs count).
  async setFiles(selectors, files, options = {}) {
    const objectId = await this._element(selectors, { ...options, any: true });
    await this.cdp('DOM.setFileInputFiles', { objectId, files: list(files) });
  }

  // The words of the first matching element, or null.
  async text(selectors, options = {}) {
    return this.evaluate(`(a) => { const f = ${FINDER}(a.s, a.any); return f ? (f.el.innerText || f.el.textContent || '').trim() : null; }`,
      { s: list(selectors), any: !!options.any });
  }

  // An attribute of the first matching element (hidden ones count), or null.
  async attr(selectors, name) {
    return this.evaluate(`(a) => { const f = ${FINDER}(a.s, true); return f ? f.el.getAttribute(a.n) : null; }`,
      { s: list(selectors), n: name });
  }

  async close() {
    const targetId = await this.target().catch(() => null);
    if (targetId) await this.browser.cdp('Target.closeTarget', { targetId }).catch(() => {});
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function main() {
  const input = stdinFlag === '--stdin' ? JSON.parse(await readStdin()) : undefined;
  const text = fs.readFileSync(scriptPath, 'utf8');
  const AsyncFunction = (async () => {}).constructor;
  const run = new AsyncFunction('browser', 'input', 'sleep', text);
  const socket = new Socket(address);
  await socket.open();
  const value = await run(new Browser(socket), input, sleep);
  return value === undefined ? null : value;
}

main().then(
  (value) => print({ ok: true, value }),
  (error) => print({ ok: false, error: String((error && error.message) || error) }),
);
