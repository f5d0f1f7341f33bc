import shared from "@shared";

export const rules = shared.rules;
export const themeValues = shared.theme;
export const catalogues = shared.texts;
