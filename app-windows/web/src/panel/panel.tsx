// Entry of the tray panel's page.
import { render } from "solid-js/web";
import "../widgets/components.css";
import "../shared/shortcuts.css";
import "./panel.css";
import { applyMaterial } from "../shared/shortcuts";
import { PanelPage } from "./PanelPage";

applyMaterial();
render(() => <PanelPage />, document.getElementById("root")!);
