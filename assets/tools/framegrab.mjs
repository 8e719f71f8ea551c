#!/usr/bin/env node
// framegrab: screen capture for Clipforge's agents.
import process from 'node:process';

export const commands = {};

process.exitCode = 0;
