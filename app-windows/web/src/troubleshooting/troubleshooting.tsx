// Entry of the troubleshooting window's page: no backdrop material and no shortcuts here.
import { render } from "solid-js/web";
import "../widgets/components.css";
import "../shared/readiness.css";
import "./troubleshooting.css";
import { TroubleshootingView } from "./TroubleshootingView";

render(() => <TroubleshootingView />, document.getElementById("root")!);
