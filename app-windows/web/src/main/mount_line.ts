// A mount line of the inspector reads "destination → source", with " (ro)" after a read-only one.

export interface MountLine {
  dest: string;
  src: string;
  readOnly: boolean;
}

const RO = " (ro)";
const ARROW = " → ";

export function parseMountLine(line: string): MountLine {
  const readOnly = line.endsWith(RO);
  const rest = readOnly ? line.slice(0, -RO.length) : line;
  const parts = rest.split(ARROW);
  return { dest: parts[0], src: parts.length > 1 ? parts[1] : "", readOnly };
}
