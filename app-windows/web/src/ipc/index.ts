// The one module every page imports: the bridge wrappers and the translation runtime.
export { ByteChannel, Channel, command, insideHost, onDragDrop, subscribe } from "./bridge.ts";
export type { DragDropEvent, DragDropHandler, RawArgs, RawOptions } from "./bridge.ts";
export { currentLocale, formatCount, formatText, list, setLanguage, translateText } from "./translate.ts";
export type { PluralEntry, PluralVar, Table } from "./table.ts";
import "../widgets/motion.css";
