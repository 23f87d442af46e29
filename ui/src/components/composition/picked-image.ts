import type { PickedImage } from '../../lib/types';

/** A file from the picker as the core takes it: name, reported type, bytes in Base64. */
export async function pickedImage(file: File): Promise<PickedImage> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return { name: file.name, type: file.type, bytesBase64: btoa(binary) };
}
