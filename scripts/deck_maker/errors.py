"""The one way make-deck refuses its input."""


class DeckError(Exception):
    """A problem with the arguments that is found after parsing them: exit status 1."""
