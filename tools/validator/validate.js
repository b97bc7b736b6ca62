#!/usr/bin/env node
// Validates glTF files with the Khronos validator and prints one JSON report per file:
//   node validate.js FILE...   ->  [{"file": ..., "errors": n, "warnings": n, "issues": [...]}]
// Exits 1 when any file has errors, 2 when the validator cannot run.
'use strict';
const fs = require('fs');
const path = require('path');

let validator;
try {
  validator = require('gltf-validator');
} catch (e) {
  console.error('gltf-validator is not installed: run `npm install` in ' + __dirname);
  process.exit(2);
}

async function validate(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const report = await validator.validateBytes(bytes, {
    uri: path.basename(file),
    maxIssues: 100,
    // Bundles carry everything; any external reference is itself a fault.
    externalResourceFunction: (uri) => Promise.reject(new Error('external resource ' + uri)),
  });
  const issues = (report.issues.messages || []).map((m) => ({
    code: m.code, severity: m.severity, message: m.message, pointer: m.pointer || m.offset,
  }));
  return {
    file,
    errors: report.issues.numErrors,
    warnings: report.issues.numWarnings,
    infos: report.issues.numInfos,
    hints: report.issues.numHints,
    issues,
  };
}

(async () => {
  const files = process.argv.slice(2);
  if (files.length === 0) {
    console.error('usage: node validate.js FILE...');
    process.exit(2);
  }
  const reports = [];
  for (const f of files) {
    try {
      reports.push(await validate(f));
    } catch (e) {
      reports.push({ file: f, errors: 1, issues: [{ code: 'VALIDATOR_FAILED', severity: 0, message: String(e) }] });
    }
  }
  console.log(JSON.stringify(reports, null, 2));
  process.exit(reports.some((r) => r.errors > 0) ? 1 : 0);
})();
