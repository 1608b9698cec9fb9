// A peer's read of a data file and its correlations of every pair of columns, for the batch job's
// comparison: polars (read_csv, then pearson_corr of each pair) or DuckDB (read_csv, then one
// corr aggregate per pair). Each pair is taken over the cases where both are present.
//
// usage: node node_peer_corr.js polars|duckdb NODE_MODULES DATA_FILE RESULT_JSON
//
// Writes the seconds that the peer's own work took (the interpreter's start and the library's
// load left out), the library's version and the coefficients, by variable.
"use strict";
const fs = require("fs");
const path = require("path");
const { createRequire } = require("module");

const [peer, modules, dataFile, resultFile] = process.argv.slice(2);
const load = createRequire(path.join(path.resolve(modules), "peer.js"));

function header(file) {
    const descriptor = fs.openSync(file, "r");
    const buffer = Buffer.alloc(1 << 16);
    const bytes = fs.readSync(descriptor, buffer, 0, buffer.length, 0);
    fs.closeSync(descriptor);
    const line = buffer.subarray(0, bytes).toString("utf8").split("\n")[0].replace(/\r$/, "");
    return line.replace(/^\uFEFF/, "").split(",");
}

function matrixOf(names, pairValue) {
    return names.map((_, i) => names.map((__, j) => (i === j ? 1 : pairValue(Math.min(i, j), Math.max(i, j)))));
}

function versionOf(name) {
    return JSON.parse(fs.readFileSync(path.join(path.resolve(modules), name, "package.json"), "utf8")).version;
}

function finite(value) {
    return value === null || value === undefined || Number.isNaN(value) ? null : Number(value);
}

async function polars(names) {
    const pl = load("nodejs-polars");
    const start = process.hrtime.bigint();
    const frame = pl.readCSV(dataFile, { hasHeader: true });
    const expressions = [];
    for (let i = 0; i < names.length; ++i)
        for (let j = i + 1; j < names.length; ++j)
            expressions.push(pl.pearsonCorr(pl.col(names[i]), pl.col(names[j])).alias(`${i}_${j}`));
    const row = frame.select(...expressions).toRecords()[0];
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    return { seconds, version: versionOf("nodejs-polars"), matrix: matrixOf(names, (i, j) => finite(row[`${i}_${j}`])) };
}

// The file's path and the column names go into the statement as quoted literals and identifiers.
const literal = (text) => `'${text.replace(/'/g, "''")}'`;
const identifier = (text) => `"${text.replace(/"/g, '""')}"`;

async function duckdb(names) {
    const api = load("@duckdb/node-api");
    const threads = process.env.PEER_THREADS || "2";
    const instance = await api.DuckDBInstance.create(":memory:", { threads });
    const connection = await instance.connect();
    const start = process.hrtime.bigint();
    await connection.run(`CREATE TABLE data AS SELECT * FROM read_csv(${literal(dataFile)}, header = true)`);
    const aggregates = [];
    for (let i = 0; i < names.length; ++i)
        for (let j = i + 1; j < names.length; ++j)
            aggregates.push(`corr(${identifier(names[i])}, ${identifier(names[j])}) AS "${i}_${j}"`);
    const reader = await connection.runAndReadAll(`SELECT ${aggregates.join(", ")} FROM data`);
    const row = reader.getRowObjects()[0];
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    return { seconds, version: versionOf("@duckdb/node-api"), matrix: matrixOf(names, (i, j) => finite(row[`${i}_${j}`])) };
}

async function main() {
    const names = header(dataFile);
    const run = { polars, duckdb }[peer];
    if (!run) throw new Error(`no such peer: ${peer}`);
    const result = await run(names);
    fs.writeFileSync(resultFile, JSON.stringify({ seconds: result.seconds, version: result.version, variables: names,
                                                  coefficients: result.matrix }));
}

main().then(() => process.exit(0), (error) => {
    console.error(`node_peer_corr (${peer}): ${error && error.stack ? error.stack : error}`);
    process.exit(1);
});
