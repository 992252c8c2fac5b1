// The node socket.io-client side of the net benchmark: the same work as
// the native client against the same peer; 2.x, or 4.x with REVISION 4.
//
//   node bench-client.js URL ROUNDS COUNT [REVISION]
//
// Prints one JSON line: {"version","median_us","p99_us","msgs_per_s","counted"}.
'use strict';

const client = process.argv[5] === '4' ? 'socket.io-client-v4' : 'socket.io-client';
const io = require(client);
const version = require(`${client}/package.json`).version;

const [url, rounds, count] = [process.argv[2], Number(process.argv[3] || 10000), Number(process.argv[4] || 100000)];
const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
const payload = { seq: 0, text: 'hello' };

socket.on('connect_error', (e) => { process.stderr.write(`connect_error: ${e.message}\n`); process.exit(1); });
socket.on('connect', async () => {
  const rtts = new Array(rounds);
  for (let i = 0; i < rounds; i++) {
    payload.seq = i;
    await new Promise((done) => {
      const t0 = process.hrtime.bigint();
      socket.emit('echo', payload, () => { rtts[i] = Number(process.hrtime.bigint() - t0) / 1000; done(); });
    });
  }
  rtts.sort((a, b) => a - b);
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < count; i++) socket.emit('m', payload);
  socket.emit('count', (counted) => {
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    process.stdout.write(JSON.stringify({
      version,
      median_us: rtts[Math.floor(rounds / 2)],
      p99_us: rtts[Math.min(rounds - 1, Math.floor(rounds * 0.99))],
      msgs_per_s: count / seconds,
      counted,
    }) + '\n');
    socket.close();
    process.exit(0);
  });
});
