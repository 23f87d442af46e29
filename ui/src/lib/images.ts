/** A library image is referred to by this prefix and its file name in the images folder. */
export const KORVELLA_IMAGE_PREFIX = 'korvella-image:';

export const isKorvellaImage = (url: string): boolean => url.startsWith(KORVELLA_IMAGE_PREFIX);

export const toKorvellaImageUrl = (filename: string): string => KORVELLA_IMAGE_PREFIX + filename;
