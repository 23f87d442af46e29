/** The root element's `data-theme`: "light", "dark", or absent (the system's preference decides). */
export const THEME_ATTRIBUTE = 'data-theme';

export function applyTheme(theme: string): void {
  document.documentElement.setAttribute(THEME_ATTRIBUTE, theme);
}

export function isDarkTheme(): boolean {
  return document.documentElement.getAttribute(THEME_ATTRIBUTE) === 'dark';
}
