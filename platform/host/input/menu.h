// The settings menu in the window (Tab or F2): the look, the tone, the
// enlargement and the render scale change at once; the renderer, the threads
// and vsync at a restart that keeps the window; "save" writes what differs
// from the defaults into the settings file. Drawn by the overlay over the
// picture, never into a frame.
#pragma once

#include <string>
#include <vector>

enum class MenuAction { Toggle, Close, Up, Down, Next, Previous, Activate };

bool hostMenuOpen();
// A key's doing (keys_sdl.cpp turns the window system's keys into these).
void hostMenuAct(MenuAction action);
// A click at a drawable pixel: the row under it is chosen and changed (back for
// the right button); false when no row is there.
bool hostMenuClick(int x, int y, bool back);
// The rows as drawn: a title line, then "name  value" for each; chosen is the row's index.
std::vector<std::string> hostMenuLines(int& chosen);
// Where the overlay drew the rows (drawable pixels), for the mouse.
void hostMenuNoteDrawn(int x, int y, int width, int firstRowY, int rowHeight);
// The settings the save writes: name and value, "" for a default (its line goes).
std::vector<std::pair<std::string, std::string>> hostMenuSettingsToSave();
// Forgets the menu (a new run, tests).
void hostMenuReset();
