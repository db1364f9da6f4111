// The module bridge: the programs' WebAssembly module, its in-memory file system, and calls into
// it with strings in and strings (or JSON) out.
import { PageWords } from "./words.js";

let loaded = null;  // the module in use; a fresh one replaces it after a failure inside it
export const kx = () => loaded;
let sink = null;  // the lines of the run in progress
let outputBuffer = null;  // where the next written file goes: the image, sized once

// The file system: /files/ID/NAME for each game, /files/rom/NAME and /files/keys/kxkeys.cfg;
// a run works in /job, which each run makes afresh and removes when it ends. Of the ROM only its
// first bytes stay (the plan checks its header): a run reads it whole and lets it go after.
export const store = "/files";
export const romFolder = store + "/rom";
export const keyPath = store + "/keys/kxkeys.cfg";
export const romHeadSize = 4096;

export function removeTree(path) {
  let node;
  try {
    node = loaded.FS.lstat(path);
  } catch (e) {
    return;
  }
  if (loaded.FS.isDir(node.mode)) {
    for (const name of loaded.FS.readdir(path)) {
      if (name !== "." && name !== "..") {
        removeTree(path + "/" + name);
      }
    }
    loaded.FS.rmdir(path);
  } else {
    release(path);
  }
}

// Removes a file and gives its memory back at once rather than at the next garbage collection
// (the module owns every file's bytes alone; a link is only unlinked).
export function release(path) {
  const node = loaded.FS.lookupPath(path, { follow: false }).node;
  loaded.FS.unlink(path);
  const contents = loaded.FS.isFile(node.mode) && node.contents;
  if (contents && contents.buffer.transfer && node.link === undefined) {
    node.contents = null;
    contents.buffer.transfer(0);
  }
}

export function freshFolder(path) {
  loaded.FS.chdir("/");
  removeTree(path);
  loaded.FS.mkdir(path);
}

// Every file of the store is written here: the plan the module kept for a game at `path` is
// forgotten first, as its bytes change.
export function putBytes(path, bytes) {
  call(loaded._kx_forget_plan, [path]);
  // The module keeps the bytes as they are, without a copy.
  loaded.FS.writeFile(path, bytes, { canOwn: true });
}

// A file of the store given a new name; its bytes stay as they are.
export function rename(from, to) {
  loaded.FS.rename(from, to);
}

// The bytes of picked files (or of pieces of them, named by `names`), read a few at a time: a
// browser fails reads past some thousands at once. Small files are read a batch at a time as one
// blob, each then copied out into bytes of its own (the module owns each file's bytes alone and
// gives them back one by one); a read per file costs far more than the copy. A file the browser
// can no longer read (moved, changed or removed since it was picked) is named in words.
const readsAtOnce = 32;
const batchBytes = 1 << 20;  // a batch of small files holds at most this many bytes
const batchFiles = 256;
// `progress`, when given, is told how many are read after each.
export async function readAll(blobs, names = blobs.map((blob) => blob.name), progress = null) {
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

// Strings in, strings out, in the module's memory for the length of one call.
export function call(entry, args) {
  const pointers = args.map((arg) => {
    const size = loaded.lengthBytesUTF8(arg) + 1;
    const p = loaded._malloc(size);
    loaded.stringToUTF8(arg, p, size);
    return p;
  });
  const argv = loaded._malloc(4 * (pointers.length + 1));
  pointers.forEach((p, i) => loaded.setValue(argv + 4 * i, p, "i32"));
  loaded.setValue(argv + 4 * pointers.length, 0, "i32");
  try {
    return entry(args.length, argv);
  } finally {
    pointers.forEach((p) => loaded._free(p));
    loaded._free(argv);
  }
}

export const tooLarge = "The job is too large for the memory this page may use. Try fewer or " +
                        "smaller files, or the command-line programs.";
let memorySpent = false;  // a run ran out of memory: the module's memory is given back after
export const memoryWasSpent = () => memorySpent;
export function forgetSpentMemory() {
  memorySpent = false;
}

// Runs one program with its command line; gives its status and output. A run that ran out of
// memory says so in the program's words, and the page's follow.
export function run(args) {
  sink = [];
  let status, output;
  try {
    status = call(loaded._kx_run, args);
  } finally {
    output = sink.map((line) => line + "\n").join("");
    sink = null;
  }
  if (new RegExp("^" + args[0] + ": out of memory$", "m").test(output)) {
    output += tooLarge + "\n";
    memorySpent = true;
  }
  return { status, output };
}

export function ask(entry, args) {
  return JSON.parse(loaded.UTF8ToString(call(entry, args)));
}

// The next file the module writes past its first bytes is written into `buffer` (made for the
// image) instead of a buffer the module grows.
export function writeNextInto(buffer) {
  outputBuffer = buffer;
}

// A fresh module, made the one in use, with the store's folders.
export async function startModule() {
  const module = await createKxtools({
    print: (line) => sink && sink.push(line),
    printErr: (line) => sink && sink.push(line),
  });
  // The image is written into the buffer made for it instead of growing in steps that copy it
  // each time.
  const memfs = module.FS.filesystems.MEMFS;
  const expand = memfs.expandFileStorage;
  memfs.expandFileStorage = (node, capacity) => {
    if (outputBuffer && capacity <= outputBuffer.length) {
      // The image's buffer (shrinkable, so that the download can take it over a piece at a
      // time). The first write took a copy of its bytes; they go where they belong.
      if (node.usedBytes > 0) outputBuffer.set(node.contents.subarray(0, node.usedBytes));
      node.contents = outputBuffer;
      outputBuffer = null;
      return;
    }
    expand.call(memfs, node, capacity);
  };
  loaded = module;
  loaded.FS.mkdir(store);
  loaded.FS.mkdir(store + "/keys");
  loaded.FS.mkdir(romFolder);
  return module;
}

// A folder of the module's file system, and a file's bytes read back.
export async function makeFolder(path) {
  loaded.FS.mkdir(path);
}

export async function fileBytes(path) {
  return loaded.FS.readFile(path);
}
