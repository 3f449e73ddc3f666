/*
 * Declares Low(), the constant 1 that Mid() builds on.
 */
#pragma once
int Low();
