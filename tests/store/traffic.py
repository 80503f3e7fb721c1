"""Generated traffic for the feedback store: payments sent, each acknowledged by the network
and delivered (MT 012), as FIN files and a replay journal."""
import json
import os


def payment(number):
    """The FIN texts of payment `number`: sent, its network ACK, its MT 012."""
    sequence = "%06d" % (100000 + number)
    reference = "PAY-%07d" % number
    sent = ("{1:F01BANKBEBBAXXX2222%s}{2:I103BANKDEFFXXXXN}{3:{108:%s}}{4:\r\n"
            ":20:%s\r\n:23B:CRED\r\n:32A:261221EUR%d,00\r\n"
            ":50K:/BE71096123456769\r\nACME TRADING NV\r\n"
            ":59:/DE89370400440532013000\r\nMUELLER MASCHINENBAU GMBH\r\n:71A:SHA\r\n-}"
            % (sequence, reference, reference, 100 + number))
    ack = "{1:F21BANKBEBBAXXX2222%s}{4:{177:2612210901}{451:0}{108:%s}}%s" % (
        sequence, reference, sent)
    delivered = ("{1:F01BANKBEBBAXXX2222%s}{2:O0121202261221SWFTXXXXXXXX00010012342612211202S}"
                 "{4:{175:1200}{106:261221BANKBEBBAXXX2222%s}{108:%s}{102:BANKDEFFXXXX}}"
                 "{5:{CHK:9D04C3E8B1F6}}" % ("%06d" % (500000 + number), sequence, reference))
    return sent, ack, delivered


def _time(seconds):
    return "2026-12-21T%02d:%02d:%02dZ" % (seconds // 3600 % 24, seconds // 60 % 60, seconds % 60)


def write_traffic(folder, payments, first=0):
    """Writes the messages of `payments` payments, numbered from `first`, into `folder` and
    returns the journal's events in arrival order, each with its time: each payment sent, its
    network ACK, its MT 012."""
    os.makedirs(folder, exist_ok=True)
    events = []
    for number in range(first, first + payments):
        mqid = "AMQ-%07d" % number
        names = []
        for kind, text in zip(("sent", "ack", "012"), payment(number)):
            name = "%s-%07d.fin" % (kind, number)
            with open(os.path.join(folder, name), "w", newline="") as out:
                out.write(text + "\r\n")
            names.append(name)
        events.append({"sent": names[0], "mqid": mqid, "at": _time(3 * number)})
        events.append({"received": names[1], "feedback": {"id": mqid},
                       "at": _time(3 * number + 1)})
        events.append({"received": names[2], "at": _time(3 * number + 2)})
    return events


def write_journal(path, events):
    with open(path, "w") as out:
        out.write("".join(json.dumps(event) + "\n" for event in events))
