"""The stand-in's part of one call, as the recording, device and recovery tests play it:
what it answers about the call, the program attaching, the call ringing and being taken,
Skype's two streams redirected to the program's ports, and the call finishing. Each piece
is scenario text; a test joins them with its own lines between."""


def call_answers(call, partner="echo123", kind="INCOMING_P2P", extra=""):
    """The call's number and what the stand-in answers about it; `extra`: more answers."""
    return """
set call {call}
{extra}
answer GET CURRENTUSERHANDLE = CURRENTUSERHANDLE tester
answer "get call {call} type" = "CALL {call} TYPE {kind}"
answer "get call {call} partner_handle" = "CALL {call} PARTNER_HANDLE {partner}"
answer "get call {call} target_identity" = "CALL {call} TARGET_IDENTITY {partner}"
answer "get call {call} status" = "CALL {call} STATUS INPROGRESS"
""".format(call=call, partner=partner, kind=kind, extra=extra)


# The program finds the stand-in and attaches.
ATTACHED = """wait-discover 30000
wait-command "search friends" 10000
"""


def call_taken(call, mark=False):
    """The call rings, the program asks who it is with, and the call is taken (`mark`: the
    stand-in's log marks the moment just before)."""
    return """send "CALL {call} STATUS RINGING"
wait-command "get call {call} partner_handle" 5000
sleep 700
{mark}send "CALL {call} STATUS INPROGRESS"
""".format(call=call, mark="mark\n" if mark else "")


def skype_streams(call):
    """The program redirects Skype's microphone and output to its ports, and both connect."""
    return """wait-command "alter call {call} set_capture_mic port=\\"38377\\"" 5000
wait-command "alter call {call} set_output soundcard=\\"default\\", port=\\"38376\\"" 5000
wait-connected mic 5000
wait-connected spk 5000
""".format(call=call)


def call_finished(call):
    return """answer "get call {call} status" = "CALL {call} STATUS FINISHED"
send "CALL {call} STATUS FINISHED"
""".format(call=call)
