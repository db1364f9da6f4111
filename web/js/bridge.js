// The module bridge: the programs' WebAssembly module, which runs on a thread of its own (a Web
// Worker, module_worker.js), its in-memory file system, and calls into it with strings in and
// strings (or JSON) out. Every call is a message to that thread and its answer, so each is
// async; the page's thread stays free to draw and answer while a long one runs.
import { readBlobs } from "./reading.js";
import { PageWords } from "./words.js";

// The file system: /files/ID/NAME for each game, /files/rom/NAME and /files/keys/kxkeys.cfg;
// a run works in /job, which each run makes afresh and removes when it ends. Of the ROM only its
// first bytes stay (the plan checks its header): a run reads it whole and lets it go after.
export const store = "/files";
export const romFolder = store + "/rom";
export const keyPath = store + "/keys/kxkeys.cfg";
export const romHeadSize = 4096;

// Picked files read into bytes on this thread (a key file, pieces of an image).
export const readAll = readBlobs;

// The module's entries by name, as `call` and `ask` take them.
const entries = {
  _kx_run: "kx_run",
  _kx_plan: "kx_plan",
  _kx_forget_plan: "kx_forget_plan",
  _kx_open: "kx_open",
  _kx_typed_keys: "kx_typed_keys",
  _kx_image_shape: "kx_image_shape",
  _kx_archive: "kx_archive",
};
export const kx = () => entries;

// ---- the module's thread and the messages to it

let worker = null;
let workerUrl = null;
let nextId = 1;
const pending = new Map();  // id: { resolve, reject, progress }
let whenIdle = [];  // told when no call is waiting for its answer

// The worker's script: beside the page (served), or its text inside the page (the single file,
// which works from disk), started from a Blob URL of that text.
function workerScript() {
  if (workerUrl) return workerUrl;
  const element = document.getElementById("kx-worker");
  const text = element ? element.textContent : "";
  if (text.trim()) {
    workerUrl = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
    element.textContent = "";
  } else {
    workerUrl = element && element.dataset.src ? element.dataset.src : "kxworker.js";
  }
  return workerUrl;
}

// A failure on the module's thread, as this thread knows it: a number (what the module throws
// when a run ends for want of memory), the page's words, or an error with the message.
function failure(error) {
  if (error.number !== undefined) return error.number;
  if (error.kind === "words") return new PageWords(error.message);
  const e = error.kind === "range" ? new RangeError(error.message) : new Error(error.message);
  e.errno = error.errno;
  return e;
}

function answered({ data }) {
  const waiting = pending.get(data.id);
  if (!waiting) return;
  if (data.progress !== undefined) {
    if (waiting.progress) waiting.progress(data.progress);
    return;
  }
  pending.delete(data.id);
  if (data.error) {
    waiting.reject(failure(data.error));
  } else {
    waiting.resolve(data.result);
  }
  if (pending.size === 0) {
    const told = whenIdle;
    whenIdle = [];
    for (const tell of told) tell();
  }
}

// Every call still waiting ends with `e`: the thread that would answer it is gone.
function abandonAll(e) {
  const waiting = [...pending.values()];
  pending.clear();
  for (const w of waiting) w.reject(e);
  const told = whenIdle;
  whenIdle = [];
  for (const tell of told) tell();
}

function request(op, fields = {}, { transfer = [], progress = null } = {}) {
  if (!worker) return Promise.reject(new Error("the page's program is not running"));
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject, progress });
    worker.postMessage({ id, op, ...fields }, transfer);
  });
}

// Resolves once no call is waiting for its answer (a change's plan, say, has come back).
export async function idle() {
  while (pending.size > 0) await new Promise((tell) => whenIdle.push(tell));
}

// Whether the browser can run the module on a thread of its own.
export const workersRun = () => typeof Worker === "function";

// A fresh module on a fresh thread, made the one in use, with the store's folders. The old
// thread, if any, is ended and its memory given back.
export async function startModule() {
  if (worker) {
    worker.terminate();
    abandonAll(new Error("the page's program was started again"));
  }
  worker = new Worker(workerScript());
  worker.onmessage = answered;
  worker.onerror = (event) => {
    event.preventDefault();
    abandonAll(new Error(event.message || "the page's program stopped"));
  };
  await request("start", { folders: [store, store + "/keys", romFolder] });
}

// ---- calls into the module

// How many times each entry was asked, for the tests.
const asked = {};

function entryName(entry) {
  asked[entry] = (asked[entry] || 0) + 1;
  return entry;
}

export async function ask(entry, args) {
  return JSON.parse(await request("ask", { entry: entryName(entry), args }));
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
export async function run(args, progress = null) {
  const { status, output } = await request("run", { args }, { progress });
  return { status, output: withSpentMemory(args[0], output) };
}

function withSpentMemory(program, output) {
  if (!new RegExp("^" + program + ": out of memory$", "m").test(output)) return output;
  memorySpent = true;
  return output + tooLarge + "\n";
}

// ---- the file system

// Bytes handed to the module without a copy where they are a whole buffer of their own (the
// caller lets them go), else copied.
function handOver(bytes) {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength &&
                !bytes.buffer.resizable;
  return whole ? bytes : bytes.slice();
}

// File operations done in order in one message, each [name, ...args] (mkdir, rename, chdir,
// symlink, unlink, readdir, readFile, writeFile, exists, removeTree, release, freshFolder);
// what each gave.
export function fileOps(list) {
  return request("files", { list });
}

const fileOp = async (...op) => (await fileOps([op]))[0];
export const makeFolder = (path) => fileOp("mkdir", path);
export const rename = (from, to) => fileOp("rename", from, to);
export const changeFolder = (path) => fileOp("chdir", path);
export const readFolder = (path) => fileOp("readdir", path);
export const readFile = (path) => fileOp("readFile", path);
export const removeTree = (path) => fileOp("removeTree", path);
export const freshFolder = (path) => fileOp("freshFolder", path);

// Every file of the store is written here: the plan the module kept for a game at `path` is
// forgotten first, as its bytes change. The caller lets the bytes go.
export function putBytes(path, bytes) {
  const given = handOver(bytes);
  return request("files", { list: [["put", path, given]] }, { transfer: [given.buffer] });
}

// Many files written in one message, each { path, bytes } or { path, blob, name } (a picked
// file, read on the module's thread), its folder made when it has none. `progress`, when given,
// is told how many of the blobs are read.
export function putFiles(files, progress = null) {
  const sent = files.map((file) => file.bytes ? { path: file.path, bytes: handOver(file.bytes) }
                                                : { path: file.path, blob: file.blob,
                                                    name: file.name || file.blob.name });
  const transfer = sent.filter((file) => file.bytes).map((file) => file.bytes.buffer);
  return request("putFiles", { files: sent }, { transfer, progress });
}

// ---- the ROM read ahead, and the image

// The ROM `blob` read ahead of a build on the module's thread, into a buffer that can grow in
// place to `room` bytes; null lets the last one go.
export function readRomAhead(blob, room) {
  return request("readRomAhead", { blob, room });
}

// The image made on the module's thread in one message, from the ROM last read ahead: `job`
// holds the file operations that ready the run's folder (`ops`), the ROM's path there
// (`romPath`), the image's planned size (`imageSize`), kxappend's and kxlist's command lines
// (`args`, `listArgs`), the image's and the key file's paths (`imagePath`, `keyPath`) and the
// folder removed at the end (`folder`). The answer: kxappend's run (`built`, and `runMs`, how
// long it took) and, when it made the image, kxlist's (`listed`), the image as a Blob for its
// download (`image`) and the key file's bytes (`keys`). `progress` is told now and then how many
// games kxappend has appended.
export async function buildImage(job, progress = null) {
  const answer = await request("buildImage", job, { progress });
  answer.built.output = withSpentMemory(job.args[0], answer.built.output);
  if (answer.listed) answer.listed.output = withSpentMemory(job.listArgs[0], answer.listed.output);
  return answer;
}

// ---- what the page's tests look at: every call and file through the same messages

export const testHooks = {
  ask: (entry, args) => ask(entry, args),
  asked: (entry) => asked[entry] || 0,
  files: () => request("listFiles"),
  heapBytes: () => request("heapBytes"),
  where: () => request("where"),
  failNextRun: () => request("failNextRun"),
};
