// The module's own thread (a Web Worker): the programs' WebAssembly module and its in-memory file
// system live here, so that a long run never holds the page still. The page's thread sends each
// call as a message { id, op, ... } and gets { id, result } or { id, error } back, with
// { id, progress } on the way for a long one. Messages are taken one at a time, in order: a job
// never interleaves with another.
import { readBlobs } from "./reading.js";
import { PageWords } from "./words.js";

// The served site's worker loads the module from beside itself; the single file's worker is made
// with the module's text in front of this script.
if (typeof createKxtools !== "function") importScripts("kxweb.js");

let kx = null;  // the module
let sink = null;  // the lines of the run in progress
let lineSeen = null;  // told of each line the run prints
let outputBuffer = null;  // where the next written file goes: the image, sized once
let romAhead = null;  // the ROM being read ahead of a build: a promise of its bytes
let failNextRun = false;  // a test's: the next run ends as running out of memory does

async function start({ folders }) {
  kx = await createKxtools({
    print: (line) => {
      if (sink) sink.push(line);
      if (lineSeen) lineSeen(line);
    },
    printErr: (line) => sink && sink.push(line),
  });
  // The image is written into the buffer made for it instead of growing in steps that copy it
  // each time.
  const memfs = kx.FS.filesystems.MEMFS;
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
  for (const folder of folders) kx.FS.mkdir(folder);
  return true;
}

// Strings in, strings out, in the module's memory for the length of one call.
function call(entry, args) {
  const pointers = args.map((arg) => {
    const size = kx.lengthBytesUTF8(arg) + 1;
    const p = kx._malloc(size);
    kx.stringToUTF8(arg, p, size);
    return p;
  });
  const argv = kx._malloc(4 * (pointers.length + 1));
  pointers.forEach((p, i) => kx.setValue(argv + 4 * i, p, "i32"));
  kx.setValue(argv + 4 * pointers.length, 0, "i32");
  try {
    return kx["_" + entry](args.length, argv);
  } finally {
    pointers.forEach((p) => kx._free(p));
    kx._free(argv);
  }
}

// A run's status and output. `progress` is told, now and then, how many games kxappend has
// appended so far.
function run({ args }, progress) {
  if (failNextRun) {
    failNextRun = false;
    throw 5301104;  // what the module throws when a run ends for want of memory
  }
  sink = [];
  let appended = 0;
  let toldAt = performance.now();
  lineSeen = (line) => {
    if (!line.startsWith("Appending ")) return;
    ++appended;
    const now = performance.now();
    if (now - toldAt > 100) {
      toldAt = now;
      progress(appended);
    }
  };
  try {
    const status = call("kx_run", args);
    return { status, output: sink.map((line) => line + "\n").join("") };
  } finally {
    sink = null;
    lineSeen = null;
    outputBuffer = null;
  }
}

function removeTree(path) {
  let node;
  try {
    node = kx.FS.lstat(path);
  } catch (e) {
    return;
  }
  if (kx.FS.isDir(node.mode)) {
    for (const name of kx.FS.readdir(path)) {
      if (name !== "." && name !== "..") removeTree(path + "/" + name);
    }
    kx.FS.rmdir(path);
  } else {
    release(path);
  }
}

// Removes a file and gives its memory back at once rather than at the next garbage collection
// (the module owns every file's bytes alone; a link is only unlinked).
function release(path) {
  const node = kx.FS.lookupPath(path, { follow: false }).node;
  kx.FS.unlink(path);
  const contents = kx.FS.isFile(node.mode) && node.contents;
  if (contents && contents.buffer.transfer && node.link === undefined) {
    node.contents = null;
    contents.buffer.transfer(0);
  }
}

function freshFolder(path) {
  kx.FS.chdir("/");
  removeTree(path);
  kx.FS.mkdir(path);
}

// Every file of the store is written here: the plan the module kept for a game at `path` is
// forgotten first, as its bytes change. The module keeps the bytes as they are, without a copy.
function put(path, bytes) {
  call("kx_forget_plan", [path]);
  kx.FS.writeFile(path, bytes, { canOwn: true });
}

function exists(path) {
  try {
    kx.FS.lstat(path);
    return true;
  } catch (e) {
    return false;
  }
}

// The file operations the page asks for, by name; each gives what the module's call gives.
const fileOps = {
  mkdir: (path) => void kx.FS.mkdir(path),
  rename: (from, to) => void kx.FS.rename(from, to),
  chdir: (path) => void kx.FS.chdir(path),
  symlink: (target, path) => void kx.FS.symlink(target, path),
  unlink: (path) => void kx.FS.unlink(path),
  readdir: (path) => kx.FS.readdir(path),
  readFile: (path) => kx.FS.readFile(path),
  put,
  exists,
  removeTree,
  freshFolder,
};

// Files written into the store in one message: each { path, bytes } or { path, blob } (a picked
// file, read here, a batch at a time), its folder made when it has none. `progress` is told how
// many are read.
async function putFiles({ files }, progress) {
  const unread = files.filter((file) => !file.bytes);
  if (unread.length) {
    const bytes = await readBlobs(unread.map((file) => file.blob),
                                  unread.map((file) => file.name), progress);
    unread.forEach((file, i) => {
      file.bytes = bytes[i];
    });
  }
  for (const file of files) {
    const folder = file.path.slice(0, file.path.lastIndexOf("/"));
    if (folder && !exists(folder)) kx.FS.mkdir(folder);
    put(file.path, file.bytes);
    file.bytes = null;
  }
  return files.length;
}

// ---- the ROM read ahead of a build, and the image handed to its download

// The ROM read a piece at a time into a buffer that can later grow in place to the image's size
// (up to `room` bytes), so that the ROM and the image are never held side by side, nor the ROM
// twice while it is read.
async function readRom(blob, room) {
  const buffer = new ArrayBuffer(blob.size, { maxByteLength: Math.max(blob.size, room) });
  const bytes = new Uint8Array(buffer, 0, blob.size);
  const piece = 1 << 20;
  for (let at = 0; at < blob.size; at += piece) {
    bytes.set((await readBlobs([blob.slice(at, at + piece)], [blob.name]))[0], at);
  }
  return bytes;
}

// The page reads each ROM ahead once (a posted Blob is a new object here each time), and again
// after a run has taken it.
function readRomAhead({ blob, room }) {
  romAhead = null;
  if (blob) {
    romAhead = readRom(blob, room);
    romAhead.catch(() => {});  // said when the build takes it
  }
  return true;
}

// The ROM for a run, put at `path` where the image will begin: the image is made in one buffer
// of its planned size whose first bytes are the ROM, which kxappend then copies onto itself.
// The ROM and the image are not held side by side, and the image never grows by copying.
async function placeRom({ path, imageSize }) {
  const reading = romAhead;
  romAhead = null;  // a run takes it over and lets it go
  const rom = await reading;
  if (imageSize < rom.length) {
    put(path, rom);
  } else if (rom.buffer.resizable && imageSize <= rom.buffer.maxByteLength) {
    rom.buffer.resize(imageSize);
    put(path, rom);
    outputBuffer = new Uint8Array(rom.buffer);
  } else {
    const image = new Uint8Array(new ArrayBuffer(imageSize, { maxByteLength: imageSize }));
    image.set(rom);
    put(path, image.subarray(0, rom.length));
    if (rom.buffer.transfer) rom.buffer.transfer(0);
    outputBuffer = image;
  }
  return true;
}

// The image made and handed over in one message (bridge.js's buildImage says what `job` holds),
// so that the page's thread, drawing between messages, holds up no step.
async function buildImage(job, progress) {
  try {
    for (const [name, ...args] of job.ops) fileOps[name](...args);
    await placeRom({ path: job.romPath, imageSize: job.imageSize });
    const start = performance.now();
    const built = run({ args: job.args }, progress);
    const runMs = performance.now() - start;
    kx.FS.unlink(job.romPath);  // its bytes are the image's now
    if (built.status !== 0) return { built, runMs };
    const listed = run({ args: job.listArgs });
    const image = takeImage({ path: job.imagePath });
    return { built, runMs, listed, image, keys: kx.FS.readFile(job.keyPath) };
  } finally {
    kx.FS.chdir("/");
    removeTree(job.folder);
  }
}

// The file's bytes as a Blob, taken from its end a piece at a time while the file gives up what
// was taken: the image is not held twice. The file is removed.
function takeImage({ path }) {
  outputBuffer = null;
  const node = kx.FS.lookupPath(path).node;
  const contents = node.contents;
  const piece = 1 << 20;
  const parts = [];
  // A Blob takes no view of a shrinkable buffer: each piece is copied out first, into one
  // scratch buffer used again for every piece, as a Blob keeps a copy of what it is made from.
  const resizable = contents.buffer.resizable;
  const scratch = resizable ? new Uint8Array(Math.min(piece, node.usedBytes)) : null;
  for (let end = node.usedBytes; end > 0;) {
    const from = Math.max(0, end - piece);
    let part = contents.subarray(from, end);
    if (resizable) {
      part = scratch.subarray(0, end - from);
      part.set(contents.subarray(from, end));
    }
    parts.unshift(new Blob([part]));
    if (resizable) contents.buffer.resize(from);
    end = from;
  }
  node.contents = null;
  node.usedBytes = 0;
  kx.FS.unlink(path);
  return new Blob(parts, { type: "application/octet-stream" });
}

// What the tests look at: every file of the file system with its size, and the module's memory.
function listFiles() {
  const files = [];
  const walk = (folder) => {
    for (const name of kx.FS.readdir(folder)) {
      const path = (folder === "/" ? "" : folder) + "/" + name;
      if (name === "." || name === ".." || path === "/dev" || path === "/proc") continue;
      const node = kx.FS.lstat(path);
      if (kx.FS.isDir(node.mode)) {
        walk(path);
      } else {
        files.push(path + ":" + node.size);
      }
    }
  };
  walk("/");
  return files.sort();
}

const ops = {
  start,
  ask: ({ entry, args }) => kx.UTF8ToString(call(entry, args)),
  run,
  // File operations in order, in one message: [name, ...args] each; what each gave.
  files: ({ list }) => list.map(([name, ...args]) => fileOps[name](...args)),
  putFiles,
  readRomAhead,
  buildImage,
  listFiles,
  heapBytes: () => kx.HEAP8.length,
  where: () => self.constructor.name,
  failNextRun: () => {
    failNextRun = true;
    return true;
  },
};

// A failure as a message can carry it: the page says it in its own words.
function failureOf(e) {
  if (typeof e === "number") return { number: e };
  return {
    kind: e instanceof PageWords ? "words" : e instanceof RangeError ? "range" : "other",
    message: String(e && e.message ? e.message : e),
    errno: e && e.errno,
  };
}

// Bytes read back go to the page without a copy.
function transferOf(result) {
  if (result instanceof Uint8Array) return [result.buffer];
  if (Array.isArray(result)) return result.flatMap(transferOf);
  if (result && result.constructor === Object) return Object.values(result).flatMap(transferOf);
  return [];
}

let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  const { id, op } = data;
  const progress = (done) => self.postMessage({ id, progress: done });
  queue = queue.then(async () => {
    try {
      const result = await ops[op](data, progress);
      self.postMessage({ id, result }, transferOf(result));
    } catch (e) {
      self.postMessage({ id, error: failureOf(e) });
    }
  });
};
