// Tabs whose content comes with later work show their place in the frame and say so plainly.
import { t } from "./labels";

export function LaterTab(p: { name: string }) {
  return (
    <div class="empty-state later-tab" data-tab={p.name}>
      <div class="t-empty-title">{t("window.laterPhase.title")}</div>
      <div class="t-body13 empty-body">{t("window.laterPhase.body")}</div>
    </div>
  );
}
