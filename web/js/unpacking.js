// Compressed save states, unpacked in the browser.
import { call, kx, putBytes, release } from "./bridge.js";
import { replan, rowPath, state } from "./list_model.js";

// A compressed save state is unpacked by kxappend; this page's module has no gzip, so the
// browser unpacks the rows the plan marks, within the same bound, and the module then sees the
// unpacked state as kxappend would. When the browser cannot, the page finds how and where it
// failed as zlib finds it, and tells the module, whose checks word the reason as kxappend does.

// One try of the browser's gzip over `bytes`: { bytes } unpacked, { large } past `limit`, or
// { failed } with "write" when the data is not valid (or goes on after a member's end) and
// "close" when it ends before its end.
async function inflateOnce(bytes, limit) {
  const stream = new DecompressionStream("gzip");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const written = (async () => {
    try {
      await writer.write(bytes);
    } catch (e) {
      return "write";
    }
    try {
      await writer.close();
    } catch (e) {
      return "close";
    }
    return null;
  })();
  const parts = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) {
        reader.cancel().catch(() => {});
        return { large: true };
      }
      parts.push(value);
    }
  } catch (e) {
    return { failed: (await written) || "write" };
  }
  const failed = await written;
  if (failed) return { failed };
  return { bytes: joined(parts, total) };
}

function joined(parts, total) {
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

const isGzip = (bytes, at) => bytes.length - at >= 2 && bytes[at] === 0x1f && bytes[at + 1] === 0x8b;

// Unpacks every gzip member of `bytes` (bytes after the last member are left, as kxappend leaves
// them): { bytes }, or { error, offset } as zlib would give them: "damaged" at the last byte read
// when the data showed it is not valid, "cut" at the end, "too_large".
async function gunzipInBrowser(bytes, limit) {
  const parts = [];
  let total = 0;
  for (let at = 0; at < bytes.length && isGzip(bytes, at);) {
    const rest = bytes.subarray(at);
    let tried = await inflateOnce(rest, limit - total);
    if (tried.large) return { error: "too_large", offset: at };
    if (tried.failed === "close") return { error: "cut", offset: bytes.length };
    if (tried.bytes) {
      parts.push(tried.bytes);
      total += tried.bytes.length;
      break;
    }
    // The shortest start of the rest that shows the fault: the data up to its last byte is all
    // that zlib read when it stopped.
    let good = 0;
    let bad = rest.length;
    while (bad - good > 1) {
      const middle = Math.floor((good + bad) / 2);
      tried = await inflateOnce(rest.subarray(0, middle), limit - total);
      if (tried.large) return { error: "too_large", offset: at };
      if (tried.failed === "write") bad = middle; else good = middle;
    }
    // Unpacked whole without its last byte: a member ended there and something follows it.
    tried = await inflateOnce(rest.subarray(0, bad - 1), limit - total);
    if (!tried.bytes || bad - 1 === 0) return { error: "damaged", offset: at + bad - 1 };
    parts.push(tried.bytes);
    total += tried.bytes.length;
    at += bad - 1;
  }
  return { bytes: joined(parts, total) };
}

export async function unpackCompressed() {
  const rows = state.rows.filter((row) => row.plan && row.plan.unpack && !row.unpacked);
  for (const row of rows) {
    row.unpacked = true;
    const result = await gunzipInBrowser(kx().FS.readFile(rowPath(row)), state.plan.max_unpacked);
    if (!state.rows.includes(row)) continue;
    if (result.bytes) {
      release(rowPath(row));
      putBytes(rowPath(row), result.bytes);
    } else {
      call(kx()._kx_unpack_failed, [rowPath(row), result.error, String(result.offset)]);
    }
  }
  if (rows.length) replan();
}
