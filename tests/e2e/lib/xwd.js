// Xvfb's frame buffer file (-fbdir) is an XWD image; this turns it into a PNG, so a test can
// keep a picture of the whole display without further tools. Handles Xvfb's 24-bit depth with
// 32 bits per pixel, as run.sh starts it.
import { deflateSync } from "node:zlib";

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// Where the pixels of an XWD image lie: the offset of the first row, its size and row length.
export function xwdLayout(xwd) {
  const headerSize = xwd.readUInt32BE(0);
  const width = xwd.readUInt32BE(16);
  const height = xwd.readUInt32BE(20);
  const bitsPerPixel = xwd.readUInt32BE(44);
  const bytesPerLine = xwd.readUInt32BE(48);
  const colours = xwd.readUInt32BE(76);
  if (bitsPerPixel !== 32) throw new Error(`unsupported XWD image: ${bitsPerPixel} bits per pixel`);
  return { start: headerSize + colours * 12, width, height, bytesPerLine };
}

export function xwdToPng(xwd) {
  const { start, width, height, bytesPerLine } = xwdLayout(xwd);
  const raw = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    const row = start + y * bytesPerLine;
    const out = y * (1 + width * 3) + 1;
    for (let x = 0; x < width; x++) {
      raw[out + 3 * x] = xwd[row + 4 * x + 2];
      raw[out + 3 * x + 1] = xwd[row + 4 * x + 1];
      raw[out + 3 * x + 2] = xwd[row + 4 * x];
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk("IHDR", header), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}
