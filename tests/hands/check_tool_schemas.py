#!/usr/bin/env python3
"""Checks the offered tool schemas with an independent JSON Schema validator.

Every input schema must be a valid Draft 2020-12 schema, and every call the
parser accepts must validate against its tool's schema, except the calls
marked as taken beyond it, which must not (so the mark stays honest)."""
import json
import sys
from pathlib import Path

from jsonschema import Draft202012Validator

golden = Path(sys.argv[1])
schemas = {}
for name in ("tools_brains.json", "tools_outside.json", "tools_brain_sessions.json"):
    for tool in json.loads((golden / name).read_text(encoding="utf-8")):
        Draft202012Validator.check_schema(tool["input_schema"])
        if tool["name"] in schemas and schemas[tool["name"]] != tool["input_schema"]:
            sys.exit(f"{name}: {tool['name']} differs between the lists")
        schemas[tool["name"]] = tool["input_schema"]

if set(schemas) != {"look", "act", "draw", "status", "stop", "job"}:
    sys.exit(f"the lists offer {sorted(schemas)}")

# The job's file tools, as tools/list sends them.
reply = json.loads((golden / "job_tools_list.json").read_text(encoding="utf-8"))
for tool in reply["result"]["tools"]:
    Draft202012Validator.check_schema(tool["inputSchema"])

failures = []
calls = json.loads((golden / "accepted_calls.json").read_text(encoding="utf-8"))
for call in calls:
    validator = Draft202012Validator(schemas[call["tool"]])
    errors = [e.message for e in validator.iter_errors(call["arguments"])]
    if call["beyond_schema"] and not errors:
        failures.append(f"marked beyond the schema but valid: {json.dumps(call)}")
    if not call["beyond_schema"] and errors:
        failures.append(f"{json.dumps(call)}: {errors}")
for f in failures:
    print(f)
print(f"{len(schemas)} schemas, {len(calls)} calls checked")
sys.exit(1 if failures else 0)
