// Entry of the settings window's page: the window's material, and the shortcuts without handlers of
// the page's own (Escape and Ctrl+K do nothing here; the others go to the native side).
import { render } from "solid-js/web";
import "../widgets/components.css";
import "../shared/readiness.css";
import "../shared/shortcuts.css";
import "./settings.css";
import { applyMaterial, installShortcuts } from "../shared/shortcuts";
import { SettingsPage } from "./SettingsPage";

applyMaterial();
installShortcuts();
render(() => <SettingsPage />, document.getElementById("root")!);
