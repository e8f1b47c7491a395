// Validate one .glb with the Khronos glTF validator and print its report as
// JSON on stdout. Usage: node validate_glb.js FILE (NODE_PATH names the
// node_modules folder the validator is installed in).
'use strict';
const fs = require('fs');
const validator = require('gltf-validator');

const bytes = new Uint8Array(fs.readFileSync(process.argv[2]));
validator.validateBytes(bytes, {maxIssues: 0, writeTimestamp: false})
    .then((report) => process.stdout.write(JSON.stringify(report) + '\n'))
    .catch((error) => {
      process.stderr.write(String(error) + '\n');
      process.exit(1);
    });
