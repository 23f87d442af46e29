// Long answers for the session thread's test and benchmark: a text of a given size shaped like a
// model's prose, and page scripts that time the thread as a user meets it (a click on a session
// row until the thread with its text is painted; a scroll through the text, frame by frame).

// Largest body the application takes from the model service (its stated bound).
export const ANSWER_LIMIT = 16 * 1024 * 1024;

const WORDS = ("the model answers at length with words of every size and now and then a number " +
  "like 42 or 1,234.5 so that lines wrap where a reader expects them to").split(" ");

// Paragraphs of a few hundred characters between blank lines, now and then a short list; ASCII
// only, so its length in characters is its length in bytes. The same text for the same length.
export function prose(length) {
  const parts = [];
  let size = 0;
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  while (size < length) {
    let paragraph = "";
    const words = 20 + (next() % 80);
    for (let i = 0; i < words; i++) paragraph += (i ? " " : "") + WORDS[next() % WORDS.length];
    paragraph += next() % 5 === 0 ? "\n- one point\n- another point\n\n" : ".\n\n";
    parts.push(paragraph);
    size += paragraph.length;
  }
  return parts.join("").slice(0, length);
}

// The content of a final answer whose whole body, as the fake service sends it, has `bytes` bytes.
export function contentForBody(bytes, makeBody) {
  const over = (content) => Buffer.byteLength(JSON.stringify(makeBody(content))) - bytes;
  let length = bytes;
  let content = prose(length);
  // A line break takes two bytes in the body, so the length may swing around the mark by one;
  // the last byte or two are then made up with blanks.
  for (let i = 0; i < 20 && over(content) !== 0; i++) content = prose((length -= over(content)));
  while (over(content) > 0) content = content.slice(0, -1);
  return content + " ".repeat(-over(content));
}

// In the page, before a click on a session row: notes when the pointer went down on the session
// column, when afterwards the thread shows a text block that starts with `head` (painted) and
// when that block holds all `length` characters (complete), each once the frame after it has been
// drawn (two animation frames later: the first is the one that lays it out). A thread that reads
// a long text in parts paints before it is complete. window.threadPaint holds {pressed, painted,
// complete} in ms of performance.now().
export const watchThreadPaint = `
  const [length, head] = arguments;
  const column = document.querySelector('section[aria-label="Session history"]');
  const paint = (window.threadPaint = { pressed: null, painted: null, complete: null });
  const press = () => (paint.pressed ??= performance.now());
  for (const type of ["pointerdown", "mousedown"]) column.addEventListener(type, press, { capture: true, once: true });
  const afterFrame = (moment) => requestAnimationFrame(() => requestAnimationFrame(() => (paint[moment] = performance.now())));
  // The text's start and length from its text nodes: joining megabytes at every change would
  // cost more than what is measured.
  const textNodes = (element) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const nodes = [];
    while (walker.nextNode()) nodes.push(walker.currentNode);
    return nodes;
  };
  const startOf = (element) => {
    let start = "";
    for (const node of textNodes(element)) if ((start += node.data).length >= head.length) break;
    return start;
  };
  let seen = false;
  const observer = new MutationObserver(() => {
    if (paint.pressed === null) return;
    const pre = [...column.querySelectorAll("pre")].find((p) => startOf(p).startsWith(head));
    if (!pre) return;
    if (!seen) {
      seen = true;
      afterFrame("painted");
    }
    if (textNodes(pre).reduce((sum, node) => sum + node.length, 0) === length) {
      observer.disconnect();
      afterFrame("complete");
    }
  });
  observer.observe(column, { childList: true, subtree: true, characterData: true });`;

// In the page (async): scrolls the open thread through its text a view at a time for `steps`
// views, then to the end, the middle and the start, one position per frame, and gives the time of
// each frame in ms and what the view shows at the end: {frames, endShown}, endShown being the
// last characters of the text block at the bottom of the view when scrolled to the end.
export const scrollThread = `
  const [steps, done] = [arguments[0], arguments[arguments.length - 1]];
  const column = document.querySelector('section[aria-label="Session history"]');
  const scroller = column.querySelector(".overflow-y-auto");
  const view = scroller.clientHeight;
  const positions = [];
  for (let i = 1; i <= steps; i++) positions.push(i * view);
  positions.push(scroller.scrollHeight, scroller.scrollHeight / 2, 0, scroller.scrollHeight);
  const frames = [];
  let last = performance.now();
  let i = 0;
  const step = () => {
    const now = performance.now();
    if (i > 0) frames.push(now - last);
    last = now;
    if (i === positions.length) {
      const box = scroller.getBoundingClientRect();
      const at = document.elementFromPoint(box.left + box.width / 2, box.bottom - 24);
      return done({ frames, endShown: at?.closest("pre") ? at.textContent.slice(-200) : null });
    }
    scroller.scrollTop = positions[i++];
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;
