import { signal } from "@preact/signals";
import { rules } from "../shared";
import type { ViewerController } from "./viewer_controller";

export class PairingError extends Error {}

export type ControllerFactory = (label: string | undefined) => ViewerController;

// Heard from the station: it announced itself or its offer is being applied.
function stationHeard(controller: ViewerController): boolean {
  const status = controller.status.value;
  return controller.babyPeerId.value !== undefined || status === "negotiating" || status === "connected";
}

function waitForStation(controller: ViewerController, waitMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    if (stationHeard(controller)) return resolve(true);
    let unsubscribeStatus = () => {};
    let unsubscribePeer = () => {};
    const done = (heard: boolean) => {
      clearTimeout(timer);
      unsubscribeStatus();
      unsubscribePeer();
      resolve(heard);
    };
    const timer = setTimeout(() => done(stationHeard(controller)), waitMs);
    const check = () => { if (stationHeard(controller)) done(true); };
    unsubscribeStatus = controller.status.subscribe(check);
    unsubscribePeer = controller.babyPeerId.subscribe(check);
  });
}

// The viewer's cameras: one controller per paired station, at most four.
export class SessionProvider {
  readonly cameras = signal<ViewerController[]>([]);

  constructor(private readonly create: ControllerFactory, private readonly stationWaitMs = rules.session.stationWaitMs) {}

  hasCameraWithPin(pin: string): boolean {
    return this.cameras.value.some((c) => c.pin === pin);
  }

  // Joins the station's room and waits until the station is heard: a PIN without a station is
  // an error here, so it is never remembered as paired.
  async addCamera(pin: string, label: string | undefined): Promise<ViewerController> {
    if (this.hasCameraWithPin(pin)) throw new PairingError("camera_already_connected");
    if (this.cameras.value.length >= rules.session.maxCameras) throw new PairingError("max_cameras");
    const controller = this.create(label);
    this.cameras.value = [...this.cameras.value, controller];
    try {
      await controller.startSession(pin);
      if (!(await waitForStation(controller, this.stationWaitMs))) throw new PairingError("no_station");
    } catch (error) {
      await this.removeCamera(controller);
      throw error;
    }
    return controller;
  }

  async removeCamera(controller: ViewerController): Promise<void> {
    this.cameras.value = this.cameras.value.filter((c) => c !== controller);
    try {
      await controller.hangUp();
    } finally {
      controller.dispose();
    }
  }
}
