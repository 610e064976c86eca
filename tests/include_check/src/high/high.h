/*
 * Declares high(), which low.cpp sees through its include of this header.
 */
#pragma once
int high();
