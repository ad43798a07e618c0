# Reads <r><t>..</t><a v=".."/></r> documents, separated by NUL bytes, and
# prints each element text and attribute value after openpyxl's unescaping, as
# hex of the UTF-8 bytes.
import sys
from openpyxl.utils.escape import unescape
from openpyxl.xml.functions import fromstring

for doc in open(sys.argv[1], "rb").read().split(b"\0"):
    if not doc:
        continue
    root = fromstring(doc)
    t = root.find("t").text or ""
    a = root.find("a").get("v")
    print(unescape(t).encode("utf-8").hex(), unescape(a).encode("utf-8").hex())
