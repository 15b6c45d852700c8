#!/usr/bin/env node
// Validates glTF 2.0 files (.gltf or .glb) with the Khronos glTF validator.
//   node validate.js [--quiet] [--allow-missing-images] [--no-warnings] FILE|FOLDER...
// A folder is searched recursively for .gltf and .glb files. Prints one line
// per file (errors, warnings, infos, hints) and every error in full; exits 1
// when any file has an error or cannot be read, 2 on a usage error.
// A scene names the game's textures (name.dds) that often do not sit beside
// it; the validator reports an image it cannot open as an error. With
// --allow-missing-images such an image is listed as missing instead and the
// rest of the file is still validated; missing buffers stay errors. With
// --no-warnings a warning fails a file as an error does.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

function collect(target, out) {
  const st = fs.statSync(target);
  if (st.isDirectory()) {
    for (const name of fs.readdirSync(target).sort())
      collect(path.join(target, name), out);
  } else if (/\.(gltf|glb)$/i.test(target) || out.explicit) {
    out.files.push(target);
  }
}

async function validateFile(file, allowMissingImages) {
  const missing = [];
  const bytes = fs.readFileSync(file);
  const report = await validator.validateBytes(new Uint8Array(bytes), {
    uri: path.basename(file),
    maxIssues: 0,
    writeTimestamp: false,
    externalResourceFunction: (uri) => new Promise((resolve, reject) => {
      const full = path.resolve(path.dirname(file), decodeURIComponent(uri));
      fs.readFile(full, (err, data) => {
        if (!err) return resolve(new Uint8Array(data));
        if (allowMissingImages && err.code === 'ENOENT' && !/\.bin$/i.test(uri)) {
          missing.push(uri);
          return resolve(new Uint8Array(0));
        }
        reject(err.toString());
      });
    }),
  });
  return { report, missing };
}

async function main() {
  const args = process.argv.slice(2);
  const quiet = args.includes('--quiet');
  const allowMissingImages = args.includes('--allow-missing-images');
  const noWarnings = args.includes('--no-warnings');
  const targets = args.filter((a) => !a.startsWith('--'));
  if (targets.length === 0) {
    console.error('usage: validate.js [--quiet] [--allow-missing-images] [--no-warnings] FILE|FOLDER...');
    process.exit(2);
  }
  const out = { files: [], explicit: false };
  for (const t of targets) {
    try {
      out.explicit = !fs.statSync(t).isDirectory();
      collect(t, out);
    } catch (e) {
      console.error(`${t}: ${e.message}`);
      process.exitCode = 1;
    }
  }
  let failed = 0;
  for (const file of out.files) {
    try {
      const { report, missing } = await validateFile(file, allowMissingImages);
      const s = report.issues;
      for (const uri of missing)
        if (!quiet) console.log(`  missing image ${uri} (not validated)`);
      const bad = s.numErrors > 0 || (noWarnings && s.numWarnings > 0);
      if (!quiet || bad)
        console.log(`${file}: ${s.numErrors} errors, ${s.numWarnings} warnings, ${s.numInfos} infos, ${s.numHints} hints`);
      for (const m of s.messages) {
        if (m.severity === 0 || ((!quiet || noWarnings) && m.severity === 1))
          console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} at ${m.pointer || '/'}: ${m.message}`);
      }
      if (bad) failed++;
    } catch (e) {
      console.log(`${file}: cannot be validated: ${e}`);
      failed++;
    }
  }
  if (!quiet || failed)
    console.log(`${out.files.length} files validated, ${failed} with errors${noWarnings ? ' or warnings' : ''}`);
  if (failed) process.exitCode = 1;
}

main().catch((e) => { console.error(e); process.exit(1); });
