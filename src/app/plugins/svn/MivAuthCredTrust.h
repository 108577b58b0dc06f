#pragma once

// The answer to a certificate question: whether the trust may be kept, and
// the certificate failures accepted (the client's failure bits; 8 is "not
// issued by a trusted authority").
class MivAuthCredTrust
{
public:
    bool maySave() const { return m_maySave; }
    void setMaySave(bool maySave) { m_maySave = maySave; }
    unsigned acceptedFailures() const { return m_acceptedFailures; }
    void setAcceptedFailures(unsigned failures) { m_acceptedFailures = failures; }

private:
    bool m_maySave = false;
    unsigned m_acceptedFailures = 0;
};
