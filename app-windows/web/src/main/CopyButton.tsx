import { IconButton } from "../widgets/buttons";
import { CardIcon } from "./CardIcon";

// Copies through the web view's clipboard; where the web view offers none, nothing happens.
export function CopyButton(p: { text: string; label: string }) {
  return (
    <IconButton
      icon={<CardIcon kind="copy" size={12} />}
      size={20}
      borderless
      label={p.label}
      onClick={(e) => {
        e.stopPropagation();
        void navigator.clipboard?.writeText(p.text).catch(() => {});
      }}
    />
  );
}
