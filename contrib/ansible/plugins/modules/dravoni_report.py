#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import annotations

DOCUMENTATION = r"""
module: dravoni_report
short_description: Export, check and sign Dravoni's erasure certificates
description:
  - I(state=exported) runs C(dravoni-cli history export KEY DEST --json) on the managed host, which writes the
    signed certificate of the run recorded under I(key) (what was erased, the method and standard with its
    passes, the read-back, the media, start and end, host and operator) to I(dest), as JSON, a PDF or an
    HTML page by its extension. Fetch it to the controller with M(ansible.builtin.fetch).
  - I(state=verified) runs C(dravoni-cli report verify SRC); the task fails unless the certificate is as it
    was signed, with I(public_key) the key it must be signed with. Run it where the reports are collected
    (delegate_to the controller).
  - I(state=key) returns the public key the host signs with, to keep centrally.
  - In check mode nothing is written; an export checks that the run is recorded.
extends_documentation_fragment:
  - dravoni.erasure.common
options:
  state:
    description: What to do.
    type: str
    choices: [exported, verified, key]
    default: exported
  key:
    description: The run's history key ("yyyy-MM-dd HH-mm-ss"), as the erase, wipe and purge modules return it.
    type: str
  dest:
    description: The file to write on the host; .json, .pdf or .html says the format.
    type: path
  src:
    description: The certificate to check (I(state=verified)).
    type: path
  public_key:
    description: The PEM file of the public key the certificate must be signed with (I(state=verified)).
    type: path
"""

EXAMPLES = r"""
- name: Export the wipe's report
  dravoni.erasure.dravoni_report:
    key: "{{ wiped.key }}"
    dest: /var/tmp/dravoni/{{ inventory_hostname }}.json
"""

RETURN = r"""
dest:
  description: The file written.
  returned: exported
  type: str
format:
  description: json, pdf or html.
  returned: exported
  type: str
fingerprint:
  description: The fingerprint of the key that signed it (exported, verified) or of the host's key (key).
  returned: success
  type: str
public_key:
  description: The host's public key in PEM form.
  returned: key
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dravoni.erasure.plugins.module_utils import dravoni_cli


def main():
    spec = dravoni_cli.common_argument_spec()
    spec.update(state=dict(type="str", choices=["exported", "verified", "key"], default="exported"),
                key=dict(type="str", no_log=False), dest=dict(type="path"), src=dict(type="path"),
                public_key=dict(type="path", no_log=False))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True,
                           required_if=[("state", "exported", ("key", "dest")), ("state", "verified", ("src",))])
    p = module.params
    if p["state"] == "key":
        result, _, stderr = dravoni_cli.run(module, ["report"], ["key"], takes_resources=False,
                                            takes_history_db=False)
        if result.get("outcome") != "done":
            module.fail_json(msg=dravoni_cli.reason_of(result, stderr))
        module.exit_json(changed=False, public_key=result.get("publicKey"), fingerprint=result.get("fingerprint"))
    if p["state"] == "verified":
        arguments = ["verify", p["src"]] + (["--key", p["public_key"]] if p["public_key"] else [])
        result, _, stderr = dravoni_cli.run(module, ["report"], arguments, takes_resources=False,
                                            takes_history_db=False)
        if not result.get("valid"):
            module.fail_json(msg=dravoni_cli.reason_of(result, stderr), problems=result.get("problems", []),
                             changed_fields=result.get("changed", []), rc=result.get("exit"))
        module.exit_json(changed=False, fingerprint=result.get("fingerprint"), trusted_key=result.get("trustedKey"))
    if module.check_mode:
        result, _, stderr = dravoni_cli.run(module, ["history"], [])
        if result.get("outcome") != "done":
            module.fail_json(msg=dravoni_cli.reason_of(result, stderr))
        if not any(run.get("key") == p["key"] for run in result.get("runs", [])):
            module.fail_json(msg="no run recorded at '%s'" % p["key"])
        module.exit_json(changed=False, dest=p["dest"])
    result, _, stderr = dravoni_cli.run(module, ["history"], ["export", p["key"], p["dest"]])
    if result.get("outcome") != "done":
        module.fail_json(msg=dravoni_cli.reason_of(result, stderr), rc=result.get("exit"), result=result)
    module.exit_json(changed=True, dest=result.get("file"), format=result.get("format"),
                     fingerprint=result.get("fingerprint"), ansible_facts={"dravoni_report": result})


if __name__ == "__main__":
    main()
