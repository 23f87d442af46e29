/** Transient notifications. Ids grow from 0 and are never reused; each entry owns its timer. */

export type ToastType = 'error' | 'success' | 'info';

export interface ToastItem {
  id: number;
  type: ToastType;
  message: string;
}

export const TIMEOUTS: Record<ToastType, number> = {
  error: 6000,
  success: 3000,
  info: 4000,
};

class Toasts {
  items = $state<ToastItem[]>([]);
  #nextId = 0;

  error(message: string): void {
    this.#add('error', message);
  }

  success(message: string): void {
    this.#add('success', message);
  }

  info(message: string): void {
    this.#add('info', message);
  }

  /** Removes one entry; an id no longer shown changes nothing. */
  dismiss(id: number): void {
    if (!this.items.some((item) => item.id === id)) return;
    this.items = this.items.filter((item) => item.id !== id);
  }

  #add(type: ToastType, message: string): void {
    const id = this.#nextId++;
    this.items = [...this.items, { id, type, message }];
    setTimeout(() => this.dismiss(id), TIMEOUTS[type]);
  }
}

export const toast = new Toasts();
