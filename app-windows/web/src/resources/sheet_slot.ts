// The one sheet a resource page can have open. Each request carries its own number, so a request
// of the same kind as the open sheet still makes a fresh sheet.
import { createSignal } from "solid-js";
import type { SheetRequest } from "../view_models/resources";

export interface OpenSheet extends SheetRequest {
  serial: number;
}

const [slot, setSlot] = createSignal<OpenSheet | null>(null);
let serial = 0;

export const openSheet = slot;
export const openResourceSheet = (request: SheetRequest) => setSlot({ ...request, serial: ++serial });
export const closeResourceSheet = () => setSlot(null);
