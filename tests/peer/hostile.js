// Misbehaving servers for the socket client's tests, on 127.0.0.1.
//
//   node hostile.js --mode MODE [--port N] [--bytes N]
//
// Modes:
//   accept-close   completes every WebSocket handshake, then closes at once
//                  with code 4000 and the reason "go away"
//   stall          accepts TCP connections and never answers the upgrade
//   big-frame      a Socket.IO 2.x lookalike that, once connected, sends an
//                  event frame of --bytes bytes, then the event "after"
//   pings          a WebSocket server that pings every client every
//                  millisecond; {"pong":N} for each pong, {"closed":CODE}
//   connect-twice  a Socket.IO 2.x lookalike that answers the connection with
//                  the default namespace's connect "40" twice
// Prints one JSON line per happening on standard output:
//   {"listening":PORT}  {"connection":N}  {"frame":TEXT}
// The process ends when its standard input closes.
'use strict';

const net = require('net');
const http = require('http');
const WebSocket = require('ws');

const opts = { mode: null, port: 0, bytes: 0 };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === '--mode') opts.mode = process.argv[++i];
  else if (a === '--port') opts.port = Number(process.argv[++i]);
  else if (a === '--bytes') opts.bytes = Number(process.argv[++i]);
  else { process.stderr.write(`unknown argument: ${a}\n`); process.exit(2); }
}

process.stdout.on('error', () => {});
const out = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');
let connections = 0;
let server;

if (opts.mode === 'stall') {
  const sockets = [];
  server = net.createServer((socket) => {
    sockets.push(socket);
    socket.on('error', () => {});
    out({ connection: ++connections });
  });
} else if (opts.mode === 'pings') {
  server = http.createServer();
  const wss = new WebSocket.Server({ server });
  wss.on('connection', (ws) => {
    out({ connection: ++connections });
    let pongs = 0;
    const timer = setInterval(() => ws.ping(), 1);
    ws.on('error', () => {});
    ws.on('pong', () => out({ pong: ++pongs }));
    ws.on('message', (data) => out({ frame: data.toString() }));
    ws.on('close', (code) => { clearInterval(timer); out({ closed: code }); });
  });
} else if (opts.mode === 'accept-close' || opts.mode === 'big-frame' || opts.mode === 'connect-twice') {
  server = http.createServer();
  const wss = new WebSocket.Server({ server, maxPayload: 1 << 30 });
  wss.on('connection', (ws) => {
    out({ connection: ++connections });
    ws.on('error', () => {});
    if (opts.mode === 'accept-close') {
      ws.close(4000, 'go away');
      return;
    }
    ws.on('message', (data) => {
      const text = data.toString();
      out({ frame: text });
      if (text === '2') ws.send('3');
    });
    ws.send(`0{"sid":"hostile${connections}","upgrades":[],"pingInterval":25000,"pingTimeout":5000}`);
    ws.send('40');
    if (opts.mode === 'connect-twice') {
      ws.send('40');
      return;
    }
    const head = '42["big","';
    const tail = '"]';
    ws.send(head + 'x'.repeat(Math.max(0, opts.bytes - head.length - tail.length)) + tail);
    ws.send('42["after","ok"]');
  });
} else {
  process.stderr.write(`unknown mode: ${opts.mode}\n`);
  process.exit(2);
}

server.listen(opts.port, '127.0.0.1', () => out({ listening: server.address().port }));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
process.on('SIGTERM', () => process.exit(0));
