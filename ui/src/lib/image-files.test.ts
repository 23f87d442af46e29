import { describe, expect, it } from 'vitest';
import { formatSize, imageSizeProblem, MAX_IMAGE_BYTES } from './image-files';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    // One decimal would round these to "1024.0 KB": they are shown in the next unit.
    [1048575, '1.0 MB'],
    [1048525, '1.0 MB'],
    [1048473, '1023.9 KB'],
    [1048576, '1.0 MB'],
    [20 * 1024 * 1024, '20.0 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('imageSizeProblem', () => {
  it('takes files up to the limit and refuses larger ones by name', () => {
    expect(imageSizeProblem({ name: 'a.png', size: MAX_IMAGE_BYTES })).toBeNull();
    expect(imageSizeProblem({ name: 'a.png', size: MAX_IMAGE_BYTES + 1 })).toBe(
      '"a.png" is over the 20 MB limit for images',
    );
  });
});
