// Socket.IO peer for the net tests and benchmarks: a 2.x server (Engine.IO 3)
// or, with --revision 4, a 4.x server (Engine.IO 4, Socket.IO protocol 5).
// Listens on 127.0.0.1.
//
//   node server.js [--revision 3|4] [--port N] [--tls KEY CERT] [--quiet] [--no-pong]
//                  [--ping-interval MS] [--ping-timeout MS] [--token TEXT]
//                  [--connect-delay MS]
//
// --token refuses every connection that lacks token=TEXT (in the URL's query,
// or in revision 4 also in the connect packet's auth payload) with the error
// "Not authorized". --connect-delay holds every connection that long in a
// middleware before the server connects it (a slow authentication).
// Namespaces: "/" and "/chat" answer the events below; "/private" refuses
// everyone with "Not for you".
//
// Prints one JSON line per happening on standard output:
//   {"listening":PORT}
//   {"connection":SID,"headers":{...},"auth":{...},"nsp":NSP}
//   {"frame":TEXT,"sid":SID}           every text frame received (not with --quiet)
//   {"binaryFrame":LENGTH,"sid":SID}   every binary frame received
//   {"disconnect":SID,"reason":TEXT,"nsp":NSP}
// Events a client may send:
//   echo(...args[, ack])   acknowledges with the same arguments, or emits "echo" back
//   send({name, args})     emits event `name` with `args` to the sender
//   raw(text)              writes `text` as a raw WebSocket frame to the sender
//   bytes({name, bytes, text})  emits `name` with a Buffer of `bytes` and `text` (binary attachments)
//   describe(...args, ack) acknowledges with the arguments, each Buffer as {"buffer":[bytes]}
//   m(...)                 counted; count(ack) answers with the number counted
//   kick()                 the server disconnects the socket ("41"), keeping the connection
// The process ends when its standard input closes, so a crashed test leaves no peer behind.
'use strict';

const fs = require('fs');

const opts = { revision: 3, port: 0, tls: null, quiet: false, noPong: false, pingInterval: 25000, pingTimeout: 5000,
               token: null, connectDelay: 0 };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === '--revision') opts.revision = Number(process.argv[++i]);
  else if (a === '--port') opts.port = Number(process.argv[++i]);
  else if (a === '--tls') opts.tls = { key: fs.readFileSync(process.argv[++i]), cert: fs.readFileSync(process.argv[++i]) };
  else if (a === '--quiet') opts.quiet = true;
  else if (a === '--no-pong') opts.noPong = true;
  else if (a === '--ping-interval') opts.pingInterval = Number(process.argv[++i]);
  else if (a === '--ping-timeout') opts.pingTimeout = Number(process.argv[++i]);
  else if (a === '--token') opts.token = process.argv[++i];
  else if (a === '--connect-delay') opts.connectDelay = Number(process.argv[++i]);
  else { process.stderr.write(`unknown argument: ${a}\n`); process.exit(2); }
}
if (opts.revision !== 3 && opts.revision !== 4) { process.stderr.write('--revision is 3 or 4\n'); process.exit(2); }

process.stdout.on('error', () => {});
const out = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');
const server = opts.tls ? require('https').createServer(opts.tls) : require('http').createServer();
const io = require(opts.revision === 4 ? 'socket.io-v4' : 'socket.io')(server, {
  transports: ['websocket', 'polling'],
  pingInterval: opts.pingInterval,
  pingTimeout: opts.pingTimeout,
  maxHttpBufferSize: 1e8,
});

function guard(nsp) {
  if (opts.connectDelay > 0) nsp.use((socket, next) => setTimeout(next, opts.connectDelay));
  if (opts.token !== null) {
    nsp.use((socket, next) => {
      const h = socket.handshake;
      const given = (h.auth && h.auth.token) || h.query.token;
      return given === opts.token ? next() : next(new Error('Not authorized'));
    });
  }
}

if (opts.noPong) {
  io.engine.on('connection', (conn) => {
    const send = conn.sendPacket.bind(conn);
    conn.sendPacket = (type, ...rest) => (type === 'pong' ? undefined : send(type, ...rest));
  });
}

const framesSeen = new Set();
function serve(nsp) {
  guard(nsp);
  nsp.on('connection', (socket) => {
    const sid = socket.conn.id;
    let counted = 0;
    out({ connection: sid, headers: socket.handshake.headers, auth: socket.handshake.auth || null, nsp: nsp.name });
    const ws = socket.conn.transport && socket.conn.transport.socket;
    // One frame log per connection, whichever namespace comes first.
    if (!opts.quiet && ws && ws.on && !framesSeen.has(sid)) {
      framesSeen.add(sid);
      // ws 8 (4.x) says whether a frame is binary; ws 7 (2.x) gives text as a string.
      ws.on('message', (data, isBinary) => {
        const binary = isBinary !== undefined ? isBinary : Buffer.isBuffer(data);
        out(binary ? { binaryFrame: data.length, sid } : { frame: data.toString(), sid });
      });
    }
    socket.on('echo', (...args) => {
      const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
      if (ack) ack(...args);
      else socket.emit('echo', ...args);
    });
    socket.on('send', (spec, ack) => {
      socket.emit(spec.name, ...(spec.args || []));
      if (typeof ack === 'function') ack('sent');
    });
    socket.on('raw', (text) => { if (ws && ws.send) ws.send(String(text)); });
    socket.on('bytes', (spec) => socket.emit(spec.name, Buffer.from(spec.bytes), spec.text));
    socket.on('describe', (...args) => {
      const ack = args.pop();
      ack(args.map((a) => (Buffer.isBuffer(a) ? { buffer: [...a] } : a)));
    });
    socket.on('m', () => { counted++; });
    socket.on('count', (ack) => { if (typeof ack === 'function') ack(counted); });
    socket.on('kick', () => socket.disconnect());
    socket.on('disconnect', (reason) => out({ disconnect: sid, reason, nsp: nsp.name }));
  });
}
serve(io.of('/'));
serve(io.of('/chat'));
io.of('/private').use((socket, next) => next(new Error('Not for you')));

server.listen(opts.port, '127.0.0.1', () => out({ listening: server.address().port }));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
process.on('SIGTERM', () => process.exit(0));
