import { describe, expect, it } from "vitest";
import shared from "@shared";
import { fromJson, payloadBool, payloadInt, peerSignalTypes, SignalingMessageError, toJson } from "../../../web/src/signaling/message";

describe("signaling message", () => {
  it("knows the library's signal types in the library's order", () => {
    expect([...peerSignalTypes]).toEqual(shared.rules.enums.peerSignalType);
  });

  it.each([
    ["a capitalised type", { type: "Offer", roomId: "123456", fromPeerId: "p" }, { type: "unknown", roomId: "123456", fromPeerId: "p" }],
    ["an unknown type", { type: "bye", roomId: "1" }, { type: "unknown", roomId: "1" }],
    ["no room", { type: "ready" }, { type: "ready", roomId: "" }],
    ["a null room", { type: "ready", roomId: null }, { type: "ready", roomId: "" }],
    ["a list as payload", { type: "ice", roomId: "1", payload: [1] }, { type: "ice", roomId: "1" }],
    ["a text as payload", { type: "ice", roomId: "1", payload: "x" }, { type: "ice", roomId: "1" }],
    ["extra keys", { type: "torch", roomId: "1", extra: 5, payload: { active: true } }, { type: "torch", roomId: "1", payload: { active: true } }],
  ])("decodes %s", (_, wire, expected) => {
    expect(fromJson(wire)).toEqual(expected);
  });

  it.each([
    ["a numeric sender", { type: "offer", roomId: "1", fromPeerId: 7 }],
    ["a numeric room", { type: "offer", roomId: 123456 }],
    ["a list", [1, 2]],
  ])("refuses %s", (_, wire) => {
    expect(() => fromJson(wire)).toThrow(SignalingMessageError);
  });

  it("writes only the fields it has, in the library's key order", () => {
    expect(JSON.stringify(toJson({ type: "ready", roomId: "" }))).toBe('{"type":"ready","roomId":""}');
    const full = { text: "t", payload: { a: 1 }, toPeerId: "b", fromPeerId: "a", fromRole: "parent", roomId: "1", type: "torch" as const };
    expect(Object.keys(toJson(full))).toEqual(["type", "roomId", "fromRole", "fromPeerId", "toPeerId", "payload", "text"]);
    expect(toJson(fromJson(toJson(full)))).toEqual(toJson(full));
  });

  it.each([
    [true, true], [1, true], [" TRUE ", true], ["1", true], [false, false], [0, false], ["yes", false], [null, false], [2, false],
  ])("reads %j leniently as the bool %s", (value, expected) => {
    expect(payloadBool(value)).toBe(expected);
  });

  it.each([[3, 3], [-2.7, -2], [" 42 ", 42], ["4x", undefined], [true, undefined]])("reads %j as the integer %s", (value: unknown, expected: number | undefined) => {
    expect(payloadInt(value)).toBe(expected);
  });
});
