/*
 * Declares low(), which high.cpp calls to get its own result.
 */
#pragma once
int low();
