// Stands where Chrome expects Sorvel's native-messaging host: it tells the
// test how Chrome started it, then passes Chrome's framed messages to the
// test's loopback port as lines, and the test's lines back as frames.
// Usage: node relay_host.mjs PORT [what Chrome adds...]
import net from "node:net";

const [port, ...words] = process.argv.slice(2);
const socket = net.connect(Number(port), "127.0.0.1", () => {
  socket.write(JSON.stringify({ started: words }) + "\n");
});

let input = Buffer.alloc(0);
process.stdin.on("data", (chunk) => {
  input = Buffer.concat([input, chunk]);
  while (input.length >= 4) {
    const size = input.readUInt32LE(0);
    if (input.length < 4 + size) break;
    socket.write(input.subarray(4, 4 + size).toString("utf8").replace(/[\r\n]/g, "") + "\n");
    input = input.subarray(4 + size);
  }
});
process.stdin.on("end", () => socket.end());

let lines = "";
socket.on("data", (chunk) => {
  lines += chunk.toString("utf8");
  let end;
  while ((end = lines.indexOf("\n")) >= 0) {
    const body = Buffer.from(lines.slice(0, end), "utf8");
    lines = lines.slice(end + 1);
    const size = Buffer.alloc(4);
    size.writeUInt32LE(body.length, 0);
    process.stdout.write(Buffer.concat([size, body]));
  }
});
socket.on("close", () => process.exit(0));
socket.on("error", () => process.exit(0));
