// Runs one DevTools script against a Chromium-family browser and prints one JSON line.
// Usage: node cdp_runtime.mjs <browser WebSocket address> <script file> [--stdin]
// Node 18 has no WebSocket of its own, so this speaks the small part of RFC 6455 that the
// browser's endpoint needs over node:net: one client connection, text frames, ping and close.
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
      sock.on('connect', () => {
        sock.write(
          `GET ${this.url.pathname}${this.url.search} HTTP/1.1\r\nHost: ${this.url.host}\r\nUpgrade: websocket\r\n` +
            `Connection: Upgrade\r\nSec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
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

  page(targetId) {
    const browser = this;
    const session = async () => {
      if (!browser.sessions.has(targetId)) {
        const { sessionId } = await browser.cdp('Target.attachToTarget', { targetId, flatten: true });
        browser.sessions.set(targetId, sessionId);
      }
      return browser.sessions.get(targetId);
    };
    const evaluate = async (fn, arg) => {
      const expression = `(${typeof fn === 'function' ? fn.toString() : fn})(${JSON.stringify(arg === undefined ? null : arg)})`;
      const answer = await browser.cdp(
        'Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true, userGesture: true }, await session());
      if (answer.exceptionDetails) {
        const d = answer.exceptionDetails;
        throw new Error((d.exception && d.exception.description) || d.text || 'the page script threw');
      }
      return answer.result ? answer.result.value : undefined;
    };
    return {
      targetId,
      evaluate,
      async waitForSelector(selector, options = {}) {
        const limit = Date.now() + (options.timeout ?? 30000);
        for (;;) {
          const found = await evaluate((s) => !!document.querySelector(s), selector).catch(() => false);
          if (found) return true;
          if (Date.now() > limit) throw new Error(`waiting for ${selector} exceeded ${options.timeout ?? 30000} ms`);
          await sleep(100);
        }
      },
    };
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
