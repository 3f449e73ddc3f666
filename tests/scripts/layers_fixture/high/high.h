/*
 * Declares High(), the top of the chain over Mid() and Low().
 */
#pragma once
int High();
