/*
 * Declares Mid(), the step between High() and Low().
 */
#pragma once
int Mid();
