// Reading picked files (Blobs) into bytes, on the page's thread or the module's.
import { PageWords } from "./words.js";

// The bytes of picked files (or of pieces of them, named by `names`), read a few at a time: a
// browser fails reads past some thousands at once. Small files are read a batch at a time as one
// blob, each then copied out into bytes of its own (the module owns each file's bytes alone and
// gives them back one by one); a read per file costs far more than the copy. A file the browser
// can no longer read (moved, changed or removed since it was picked) is named in words.
const readsAtOnce = 32;
const batchBytes = 1 << 20;  // a batch of small files holds at most this many bytes
const batchFiles = 256;
// `progress`, when given, is told how many are read after each.
export async function readBlobs(blobs, names = blobs.map((blob) => blob.name), progress = null) {
  const read = async (i) => {
    try {
      return new Uint8Array(await blobs[i].arrayBuffer());
    } catch (e) {
      if (e instanceof RangeError) throw e;
      throw new PageWords(names[i] + " cannot be read (it was moved, changed or removed since " +
                          "it was picked, or it is not a file): pick it again.");
    }
  };
  // The reads: a large file alone, or a run of small ones.
  const jobs = [];
  for (let i = 0; i < blobs.length;) {
    let end = i + 1;
    let size = blobs[i].size;
    while (end < blobs.length && end - i < batchFiles && size + blobs[end].size <= batchBytes) {
      size += blobs[end++].size;
    }
    jobs.push([i, end]);
    i = end;
  }
  const bytes = new Array(blobs.length);
  let next = 0;
  let done = 0;
  const readBatch = async (first, end) => {
    if (end - first > 1) {
      let whole = null;
      try {
        whole = new Uint8Array(await new Blob(blobs.slice(first, end)).arrayBuffer());
      } catch (e) {
        if (e instanceof RangeError) throw e;
        // One of them cannot be read: read each, to name it.
      }
      if (whole) {
        let at = 0;
        for (let i = first; i < end; ++i) {
          bytes[i] = whole.slice(at, at + blobs[i].size);
          at += blobs[i].size;
        }
        return;
      }
    }
    for (let i = first; i < end; ++i) bytes[i] = await read(i);
  };
  const reader = async () => {
    while (next < jobs.length) {
      const [first, end] = jobs[next++];
      await readBatch(first, end);
      done += end - first;
      if (progress) progress(done);
    }
  };
  await Promise.all(Array.from({ length: Math.min(readsAtOnce, jobs.length) }, reader));
  return bytes;
}
