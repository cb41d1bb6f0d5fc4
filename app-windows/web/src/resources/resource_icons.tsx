// The resource pages' own glyphs, drawn like the shared line icons.
import { Icon, type IconProps } from "../widgets/icons";

export const PullIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7.5v9M8 12.5l4 4 4-4" />
  </Icon>
);

export const WarningIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M12 3.5 21.5 20h-19Z" />
    <path d="M12 10v4.5M12 17.2v.1" />
  </Icon>
);
