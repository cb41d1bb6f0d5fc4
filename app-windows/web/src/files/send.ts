// The tab's commands: their replies are not read, and a refused one changes nothing on the page
// (the next `files` event shows what failed).
import { command } from "../ipc";

export const send = (name: string, args: Record<string, unknown> = {}) => {
  command(name, args).catch(() => {});
};
