// The document the library exports for the web app (web/tools/export_shared.cpp).
declare module "@shared" {
  interface QualityPreset { width: number; height: number; frameRate: number; maxBitrate: number }
  const shared: {
    texts: Record<string, Record<string, string>>;
    samples: {
      rejoinDetails: ({ lastDigits: string; savedAt: string } & Record<string, string>)[];
      failureWords: ({ failure: string } & Record<string, string>)[];
    };
    theme: Record<string, string | number>;
    rules: {
      signaling: {
        reconnectPauseStepMs: number; attemptLimitBaseMs: number; attemptLimitStepMs: number;
        requestLimitMs: number; pollErrorPauseMs: number;
      };
      session: {
        iceConnectTimeoutMs: number; disconnectDebounceMs: number; torchAutoOffMs: number;
        pathRecheckMs: number; pathRetryStepMs: number; pathFailureRetryMs: number;
        reconnectFirstDelayMs: number; reconnectMaxDelayMs: number; maxCameras: number; stationWaitMs: number;
      };
      security: {
        armingPeriodMs: number; armedSaveRetryMs: number; connectionLostAfterMs: number; connectionLostRingMs: number;
        motionPollMs: number; alertRetryMs: number; levelPollMs: number; motionWarmUpMs: number; motionCooldownMs: number;
        motionHoldMs: number; motionThreshold: number; motionSampleWidth: number; motionSampleHeight: number;
        soundThreshold: number; soundReleaseLevel: number; soundHoldMs: number;
        eventLogMaxEvents: number; eventLogMaxAgeSeconds: number;
      };
      qualityPresets: Record<"low" | "medium" | "high", QualityPreset>;
      preferenceKeys: Record<
        "videoQuality" | "cryAlertsEnabled" | "keepScreenOn" | "connectionLostAlarmEnabled" |
        "lastRoomPin" | "lastRoomLabel" | "lastRoomAtMs" | "eventLog" | "damagedEventLog", string>;
      relay: { path: string; defaultToken: string };
      enums: Record<"peerSignalType" | "videoQuality" | "displayMode" | "monitorStatus", string[]>;
    };
  };
  export default shared;
}
