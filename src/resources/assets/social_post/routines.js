// The posting routines shipped with the app. No platform's pages can be worked from this
// computer yet, so every routine stops at its first step and tells the person so; a signed
// download with a higher version takes their place.
const ROUTINES_VERSION = 1;

const LABELS = {
  x: 'X', instagram: 'Instagram', facebook: 'Facebook', linkedin: 'LinkedIn', youtube: 'YouTube', reddit: 'Reddit',
};

function notSetUp(label, what) {
  return async () => ({
    ok: false,
    needsUser: true,
    error: `${what} ${label} from this computer is not set up yet. Nothing was posted or changed; ` +
      `do it on ${label} yourself for now.`,
  });
}

const ROUTINES = {};
for (const [key, label] of Object.entries(LABELS)) {
  ROUTINES[key] = { steps: [['open', notSetUp(label, 'Posting to')]] };
  ROUTINES[key + '_check'] = { steps: [['look', notSetUp(label, 'Looking for posts on')]] };
}
for (const key of ['instagram', 'facebook']) {
  ROUTINES[key + '_story'] = { steps: [['open', notSetUp(LABELS[key], 'Posting a story to')]] };
}
for (const step of ['find', 'request', 'approve', 'attach']) {
  ROUTINES['linkedin_sponsor_' + step] = { steps: [['open', notSetUp('LinkedIn', 'Sponsoring a post on')]] };
}
