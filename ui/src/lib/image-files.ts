/**
 * Picked image files on their way to the library: the size limit checked before any byte is read
 * (the core checks it again), the Base64 form the bridge carries, and the tiles' size texts.
 */
import type { PickedImage } from './types';

/** The largest image the library takes, in bytes (the core refuses larger ones as well). */
export const MAX_IMAGE_BYTES = 20 * 1024 * 1024;

/** The refusal of a file over the limit, or null when it may be added. */
export function imageSizeProblem(file: { name: string; size: number }): string | null {
  if (file.size <= MAX_IMAGE_BYTES) return null;
  return `"${file.name}" is over the 20 MB limit for images`;
}

/** The file as the core's addImage takes it; its bytes read by the browser, not in script. */
export function readPickedImage(file: File): Promise<PickedImage> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve({ name: file.name, type: file.type, bytesBase64: url.slice(url.indexOf(',') + 1) });
    };
    reader.onerror = () => reject(reader.error ?? new Error(`Could not read "${file.name}"`));
    reader.readAsDataURL(file);
  });
}

const KB = 1024;
const MB = 1024 * 1024;

/**
 * "512 B", "1.5 KB", "2.0 MB". A size is shown in the larger unit once its one-decimal text
 * would reach 1024 of the smaller, so no tile reads "1024.0 KB".
 */
export function formatSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  const kilobytes = (bytes / KB).toFixed(1);
  if (Number(kilobytes) < 1024) return `${kilobytes} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}
