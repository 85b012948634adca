#pragma once

class TestDb;

// A registry of a few rows per table, made through the program's procedures,
// for looking at the windows as a user first sees them.
void buildScreenRegistry(TestDb& db);
