// Entry of the settings window's page.
import { render } from "solid-js/web";
import "../widgets/components.css";
import "../shared/readiness.css";
import "../shared/shortcuts.css";
import "./settings.css";
import { SettingsPage } from "./SettingsPage";

render(
  () => <SettingsPage page="settings" stateCommand="get_settings" followLanguage={false} labelKey="settings.settingsModel.general" />,
  document.getElementById("root")!,
);
